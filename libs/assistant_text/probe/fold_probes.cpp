// The probe functions of the matching folds and whole-word tests.
#include <array>

#include "text/fold/match_fold.h"
#include "assistant_text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

constexpr std::array<ProbeOption, 1> kMentioned = {{{"word", OptionKind::Text, "WORD"}}};

constexpr ProbeFunction kFoldProbes[] = {
    {"fold_for_match", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return fold::fold_for_match(t); }},
    {"pad_for_match", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return fold::pad_for_match(t); }},
    {"mentions_word", "padded text", kMentioned,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return fold::mentions_word(t, a.text("word").value_or(""));
     }},
    {"normalise_apostrophes", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return fold::normalise_apostrophes(t); }},
    {"mentions_number_or_month", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return fold::mentions_number_or_month(t); }},
};

}  // namespace

std::span<const ProbeFunction> fold_probes() { return kFoldProbes; }

}  // namespace vireth::text::probe
