// Jokes from the humour bank (see the header).
#include "assistant/ask/humour.h"

#include <algorithm>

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

std::optional<std::string> bank_told_out_answer(const JokeRequest& request) {
  auto& tables = knowledge::knowledge_tables();
  const auto told = text::humour::bank_joke_candidates(tables.humour_bank(), request.kind, request.place, std::nullopt,
                                                       tables.humour_seen_copy(), 0);
  if (told.empty() || std::any_of(told.begin(), told.end(), [](const auto& c) { return !c.seen; })) return std::nullopt;
  const std::string_view kind = request.kind;
  const std::string plural = kind == "pun" ? "puns" : kind == "riddle" ? "riddles" : "jokes";
  return "You've heard all the " + plural + " I keep on this computer, so I have no new one to tell you.";
}

std::span<const HumourEntry> compose_humour_bank() {
  static const std::vector<HumourEntry> entries = [] {
    std::vector<HumourEntry> out;
    for (const auto& row : knowledge::knowledge_tables().humour_bank())
      out.push_back(HumourEntry{row.id, row.kind, row.regions, row.subjects, row.text});
    return out;
  }();
  return entries;
}

std::set<std::uint32_t> told_humour_ids() { return knowledge::knowledge_tables().humour_seen_copy(); }

void mark_humour_told(std::uint32_t id) { knowledge::knowledge_tables().save_humour_seen(id); }

}  // namespace vireth::command::ask
