// The answer card's key action and the copy of an answer.
#include "transcription/transcription_manager/answer_card_keys.h"

#include <thread>

#include "core/logging/log.h"
#include "transcription/transcription_manager/log_target.h"
#include "text/html_transforms.h"
#include "text/markdown.h"

namespace vireth::transcription {

bool copy_answer(const AnswerCardKeys& keys, const std::string& id) {
  const auto answer = answer_text_for(*keys.card, id);
  if (!answer) return false;
  {
    std::lock_guard guard(keys.card->lock);
    if (keys.card->card.exists) keys.card->card.last_interaction = std::chrono::steady_clock::now();
  }
  platform::PasteboardItem item;
  item.entries.push_back({platform::kPlainTextType, text::markdown_to_text(*answer, false)});
  if (text::looks_like_markdown(*answer))
    item.entries.push_back({platform::kHtmlType, text::strip_docs_guid(text::markdown_to_html(*answer))});
  return keys.pasteboard != nullptr && keys.pasteboard->write({item}) > 0;
}

void answer_card_key_action(const AnswerCardKeys& keys, std::string_view key) {
  if (!keys.card->card_keys.load(std::memory_order_acquire) || !keys.card->pointer_inside.load(std::memory_order_acquire))
    return;
  std::string id;
  {
    std::lock_guard guard(keys.card->lock);
    const auto& card = keys.card->card;
    if (!card.exists || card.state != CardState::Open || !card.done) return;
    id = card.current.id;
  }
  if (key == "copy") {
    (void)emit_key_result(keys.events, "copy", copy_answer(keys, id));
  } else if (key == "insert") {
    try {
      std::thread([keys, id] { insert_answer_from_key(*keys.card, keys.events, keys.insert_answer, id); }).detach();
    } catch (const std::system_error& e) {
      VIRETH_ERROR(kLogTarget, "Answer card: could not start the insertion: {}", e.what());
    }
  }
}

}  // namespace vireth::transcription
