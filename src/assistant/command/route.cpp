// Utterance routing (see route.h).
#include "assistant/command/route.h"

#include <mutex>

#include "learning/phrasing_memory/phrasing_memory.h"
#include "text/talk/addressed.h"
#include "text/talk/talk_parse.h"
#include "text/sound_alike.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

struct NotedUtterance {
  std::string key;
  Instant at;
};

struct LastUtteranceSlot {
  std::mutex mutex;
  std::optional<NotedUtterance> noted;
};

LastUtteranceSlot& last_utterance_slot() {
  static LastUtteranceSlot slot;
  return slot;
}

std::optional<NotedUtterance> take_last_utterance() {
  auto& slot = last_utterance_slot();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.noted, std::nullopt);
}

// The note is taken at every edit route; it teaches only when fresh, learning is on and the words
// differ from the noted ones.
void learn_from_rephrase(const CommandServices& services, std::string_view routed_text, std::string_view heard) {
  const auto noted = take_last_utterance();
  if (!noted) return;
  const auto now = services.clock.now();
  if (now > noted->at && now - noted->at > kRephraseWindow) return;
  if (!services.settings().learn_from_edits) return;
  if (phrase_key(routed_text) == noted->key) return;
  if (!services.data_dir) return;
  auto memory = load_phrasing_memory(*services.data_dir);
  const std::uint64_t unix_now = services.unix_seconds ? services.unix_seconds() : 0;
  if (remember_phrasing(memory, noted->key, heard, unix_now)) save_phrasing_memory(*services.data_dir, memory);
}

}  // namespace

void note_last_utterance(const CommandServices& services, std::string_view text) {
  if (!services.settings().learn_from_edits) return;
  auto key = phrase_key(text);
  if (key.empty()) return;
  auto& slot = last_utterance_slot();
  std::lock_guard lock(slot.mutex);
  slot.noted = NotedUtterance{std::move(key), services.clock.now()};
}

RoutedUtterance route_utterance(const CommandServices& services, std::string_view utterance, std::uint32_t flags) {
  std::string text(text::trim_white_space(utterance));
  if (const auto addressed = text::talk::parse_addressed_command(text);
      addressed && text::is_blank(addressed->dictated) && !text::is_blank(addressed->command))
    text = std::string(text::trim_white_space(addressed->command));
  if (auto rewritten = text::talk::is_write_request(text)) text = std::move(*rewritten);

  std::string heard = text;
  if (services.settings().learn_from_edits && services.data_dir) {
    if (auto canonical = recall_phrasing(load_phrasing_memory(*services.data_dir), text)) heard = std::move(*canonical);
  }
  if (auto alike = text::phonetic_alike(heard)) heard = std::move(*alike);

  // The route reads the request with every switch off, as the dictation callers do; the context
  // flags do not change how a request is read.
  (void)flags;
  Route route = text::talk::parse_talk_request(heard, text::talk::TalkParseOptions{});
  if (route.kind == kRouteUnclear) {
    note_last_utterance(services, text);
  } else if (route.kind == kRouteEdit) {
    learn_from_rephrase(services, text, heard);
  }
  return {std::move(route), std::move(heard)};
}

void reset_last_utterance() {
  auto& slot = last_utterance_slot();
  std::lock_guard lock(slot.mutex);
  slot.noted.reset();
}

}  // namespace vireth::command
