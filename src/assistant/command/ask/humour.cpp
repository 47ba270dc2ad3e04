// Jokes from the humour bank (see the header).
#include "assistant/command/ask/humour.h"

#include <mutex>
#include <set>

#include "assistant/answer_card/humour_bank.h"
#include "assistant/command/ask/card_helpers.h"
#include "core/logging/log.h"

namespace vireth::ask {
namespace {


struct ToldJokes {
  std::mutex mutex;
  std::set<std::uint32_t> ids;  // guarded by mutex
};
ToldJokes& told_jokes() {
  static ToldJokes told;
  return told;
}

// The first unseen entry of the kind that fits the place (or every place) and the subject (any
// subject when none is asked).
std::optional<std::uint32_t> pick_unseen(const JokeRequest& request, const std::optional<std::string>& subject,
                                         const std::set<std::uint32_t>& seen) {
  const auto& bank = answer_card::kHumourBank;
  for (std::uint32_t id = 0; id < bank.size(); ++id) {
    const auto& e = bank[id];
    if (e.label != request.kind || seen.contains(id)) continue;
    if (!e.region.empty() && (!request.place || *request.place != e.region)) continue;
    if (subject && e.subject != *subject) continue;
    return id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> joke_from_bank(const app::AppHandle&, const JokeRequest& request, bool fallback) {
  auto& told = told_jokes();
  std::set<std::uint32_t> seen;
  {
    std::lock_guard lock(told.mutex);
    seen = told.ids;
  }
  auto picked = pick_unseen(request, request.subject, seen);
  if (!picked && request.subject && fallback) picked = pick_unseen(request, std::nullopt, seen);
  if (!picked) return std::nullopt;
  {
    std::lock_guard lock(told.mutex);
    told.ids.insert(*picked);
  }
  VIRETH_INFO(kAskLogTarget, "Ask: humour from the bank (entry {})", *picked);
  return std::string(answer_card::kHumourBank[*picked].text);
}

void forget_told_jokes() {
  auto& told = told_jokes();
  std::lock_guard lock(told.mutex);
  told.ids.clear();
}

}  // namespace vireth::ask
