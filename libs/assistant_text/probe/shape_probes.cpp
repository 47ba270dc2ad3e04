// The probe functions of the shared matching helpers and text pieces.
#include <array>
#include <limits>

#include "assistant_text/probe/text_probe.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::probe {
namespace {

using nlohmann::json;


constexpr std::array<ProbeOption, 1> kCount = {{{"count", OptionKind::Integer, "N"}}};
constexpr std::array<ProbeOption, 1> kPhrases = {{{"phrase", OptionKind::Text, "PHRASE (again for more)"}}};
constexpr std::array<ProbeOption, 1> kPrefixes = {{{"prefix", OptionKind::Text, "PREFIX (again for more)"}}};
constexpr std::array<ProbeOption, 1> kChars = {{{"chars", OptionKind::Text, "CHARACTERS (default ?.,!;:)"}}};
constexpr std::array<ProbeOption, 2> kReplace = {{{"pattern", OptionKind::Text, "TEXT"}, {"with", OptionKind::Text, "TEXT"}}};

std::vector<std::string> copies(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

std::vector<std::string_view> views_of(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

std::size_t count_of(const ProbeArgs& args) {
  const auto n = args.integer("count");
  return n && *n >= 0 ? static_cast<std::size_t>(*n) : std::numeric_limits<std::size_t>::max();
}

constexpr ProbeFunction kShapeProbes[] = {
    {"fold_hyphens_for_match", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::fold_hyphens_for_match(t); }},
    {"split_words", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return copies(shape::split_words(t)); }},
    {"take_words", "text", kCount,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return copies(shape::take_words(t, count_of(a))); }},
    {"contains_any_phrase", "padded text", kPhrases,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::vector<std::string> phrases = a.texts("phrase");
       return shape::contains_any_phrase(t, views_of(phrases));
     }},
    {"starts_with_any", "text", kPrefixes,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::vector<std::string> prefixes = a.texts("prefix");
       return shape::starts_with_any(t, views_of(prefixes));
     }},
    {"normalise_text", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::normalise_text(t); }},
    {"blank_out_chars", "text", kChars,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return shape::blank_out_chars(t, to_scalars(a.text("chars").value_or("?.,!;:")));
     }},
    {"leading_sentences", "text", kCount,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return shape::leading_sentences(t, count_of(a)); }},
    {"capitalise_first", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::capitalise_first(t); }},
    {"collect_lines", "text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return shape::collect_lines(t); }},
    {"replace_all", "text", kReplace,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return shape::replace_all(t, a.text("pattern").value_or(""), a.text("with").value_or(""));
     }},
};

}  // namespace

std::span<const ProbeFunction> shape_probes() { return kShapeProbes; }

}  // namespace vireth::text::probe
