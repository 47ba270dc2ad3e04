// Ask's knowledge stage (see the header).
#include "assistant/ask/knowledge_stage.h"

#include <ctime>

#include "assistant/ask/answer_context.h"
#include "assistant/answer_card/ask_card.h"
#include "core/logging/log.h"
#include "text/dated/time_sensitive.h"

namespace vireth::command::ask {
namespace {

std::int32_t local_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

void prepare_answer_knowledge(const KnowledgeSources& sources, std::string_view judged, bool with_context, bool pushback) {
  std::optional<answer_card::PassageSet> pack;
  if (!with_context && !pushback && sources.open_pack) pack = sources.open_pack(judged);
  const std::int32_t year = sources.current_year ? sources.current_year() : local_year();
  const auto topic = text::dated::is_time_sensitive_question(judged, year);
  using text::dated::TimeSensitiveKind;
  if (pack && !pack->passages.empty()) {
    set_passages(std::move(pack->passages), pack->date.empty() ? std::nullopt : std::optional<std::string>(pack->date));
  } else if (!with_context) {
    if (topic != TimeSensitiveKind::NotTimeSensitive) {
      VIRETH_INFO(kAskLogTarget, "Ask: a changing topic: the out-of-date line goes under the answer");
      mark_dated();
    }
    const bool installed = sources.english_pack_installed && sources.english_pack_installed();
    if (!installed && sources.worth_a_pack && sources.worth_a_pack(judged) && sources.claim_offer && sources.claim_offer())
      set_knowledge_offer_hint();
  }
  const auto code = static_cast<std::uint8_t>(topic);
  if (!with_context && code >= 1 && code <= 5) mark_web_search();
}

}  // namespace vireth::command::ask
