// knowledgeprobe: prints, as JSON, what one of the knowledge engine's pure text functions gives
// for one text, in the style of textprobe.
//   knowledgeprobe <function> <text> [options]   e.g.  knowledgeprobe is_pack_question "5 km to miles"
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "knowledge/ground/grounding.h"
#include "knowledge/ground/pack_question.h"
#include "knowledge/ground/passage_answer.h"
#include "assistant_text/probe/text_probe.h"

namespace {

using vireth::text::probe::OptionKind;
using vireth::text::probe::ProbeArgs;
using vireth::text::probe::ProbeFunction;
using vireth::text::probe::ProbeOption;
using vireth::text::probe::ProbeResult;
namespace k = vireth::knowledge;

// Passages given as "--passage TITLE|TEXT", in order.
std::vector<k::PackPassage> passages_of(const ProbeArgs& a) {
  std::vector<k::PackPassage> out;
  for (const auto& p : a.texts("passage")) {
    const auto bar = p.find('|');
    out.push_back(bar == std::string::npos ? k::PackPassage{"", p, 0} : k::PackPassage{p.substr(0, bar), p.substr(bar + 1), 0});
  }
  return out;
}

constexpr std::array<ProbeOption, 2> kGrounding = {{{"passage", OptionKind::Text, "TITLE|TEXT"},
                                                    {"question", OptionKind::Text, "QUESTION"}}};
constexpr std::array<ProbeOption, 1> kLimit = {{{"limit", OptionKind::Integer, "CHARACTERS"}}};

constexpr ProbeFunction kKnowledgeProbes[] = {
    {"is_pack_question", "a question", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return k::is_pack_question(t); }},
    {"find_ungrounded_items", "an answer", kGrounding,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto items = k::find_ungrounded_items(t, passages_of(a), a.text("question").value_or(""));
       return items ? nlohmann::json(*items) : nlohmann::json(nullptr);
     }},
    {"refers_to_supplied_text", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return k::refers_to_supplied_text(t); }},
    {"strip_supplied_text_mentions", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return k::strip_supplied_text_mentions(t); }},
    {"answer_from_passage", "a question", kGrounding,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult { return k::answer_from_passage(passages_of(a), t); }},
    {"shorten_to_chars", "a text", kLimit,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto limit = a.integer("limit").value_or(420);
       if (limit < 0) return std::unexpected(std::string("--limit is a number of characters"));
       return k::shorten_to_chars(t, static_cast<std::size_t>(limit));
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(vireth::text::probe::probe_usage_of(kKnowledgeProbes, "knowledgeprobe").c_str(), stderr);
    return 2;
  }
  const std::vector<std::string> options(argv + 3, argv + argc);
  const auto result = vireth::text::probe::run_probe_of(kKnowledgeProbes, argv[1], argv[2], options);
  if (!result) {
    std::fprintf(stderr, "knowledgeprobe: %s\n", result.error().c_str());
    return 2;
  }
  std::puts(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}
