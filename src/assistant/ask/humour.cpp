// Jokes from the humour bank (see the header).
#include "assistant/ask/humour.h"

#include "assistant/answer_card/ask_card.h"
#include "assistant/knowledge/tables.h"
#include "core/logging/log.h"
#include "text/humour/joke_bank.h"

namespace vireth::command::ask {

std::optional<std::string> joke_from_bank(const app::AppHandle&, const JokeRequest& request, bool fallback) {
  auto& tables = knowledge::knowledge_tables();
  const auto& bank = tables.humour_bank();
  const auto seen = tables.humour_seen_copy();
  const text::humour::HumourRow* row = text::humour::pick_bank_joke(bank, request.kind, request.place, request.subject, seen);
  if (!row && request.subject && fallback)
    row = text::humour::pick_bank_joke(bank, request.kind, request.place, std::nullopt, seen);
  if (!row) return std::nullopt;
  tables.save_humour_seen(row->id);
  VIRETH_INFO(kAskLogTarget, "Ask: humour from the bank (entry {})", row->id);
  return row->text;
}

}  // namespace vireth::command::ask
