// The chips of the card's exchange and the canned chip responder (see card_chips.h).
#include "assistant/answer_card/card_chips.h"

#include <mutex>

#include "assistant/answer_card/card.h"
#include "text/utf8_chars.h"

namespace vireth::answer_card {
namespace {

Guarded<ChipResponder>& responder_slot() {
  static Guarded<ChipResponder> slot;
  return slot;
}

}  // namespace

void set_canned_chip_responder(std::optional<ChipResponder> responder) { responder_slot().set(std::move(responder)); }

std::optional<ChipResponder> canned_chip_responder() { return responder_slot().get(); }

bool set_card_chips(const app::AppHandle& app, std::uint64_t request, std::string_view kind, std::vector<std::string> chips,
                    std::vector<std::string> translate_to) {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card || slot.card->id != request || !card_is_live(slot.card)) return false;
  slot.card->kind = std::string(text::trim_white_space(kind));
  slot.card->chips = std::move(chips);
  slot.card->translate_to = std::move(translate_to);
  update_answer_card(app, *slot.card);
  return true;
}

std::optional<std::string> card_answer_kind() {
  auto& slot = card_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.card) return std::nullopt;
  return slot.card->kind;
}

}  // namespace vireth::answer_card
