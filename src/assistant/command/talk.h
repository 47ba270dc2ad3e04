// The Talk dispatcher: an utterance addressed to the assistant becomes one action (an edit, an
// AI rewrite of an inline command, Write, Ask, screen reading, small talk, reading aloud, the
// answer card brought back, speech stopped), and the small-talk replies and helpers it owns.
//
// Thread rules: the last-Talk-utterance slot and the route cache each have their own mutex, held
// only to copy a value in or out; the thanks counter is atomic. The answer card's lock is taken
// for the card update of an unclear utterance and released before anything else is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/answer_card/card_open.h"
#include "assistant/answer_card/card_record.h"
#include "dictation/spoken_command/capture.h"
#include "dictation/spoken_command/result.h"
#include "assistant/command/route.h"
#include "assistant/command/services.h"

namespace vireth::command {

// The trimmed text; above 60 characters its first 57 and "…".
std::string heard_text(std::string_view text);

// The fixed reply of a small-talk sub-kind (thanks: its first reply), with the first name.
std::string small_talk_reply(std::uint8_t sub_kind, const std::optional<std::string>& name);
// Reply `counter` mod 3 of the thanks replies.
std::string thanks_reply(const std::optional<std::string>& name, std::uint64_t counter);

// Whether a question refers back to what was just written ("what i just wrote", …).
bool refers_to_last_dictation(std::string_view text);

// The selected text when given, else the text of the current last insertion, else none.
std::optional<std::string> read_aloud_text(const CommandServices& services, const std::optional<std::string>& selected);

// Ends reading aloud: the speech generation moves on and the player is told to stop.
void stop_speaking();

// For the log: none without a selection, "none" for a protected one, else "Accessibility" or
// "Clipboard".
std::optional<std::string> highlight_source(const std::optional<textops::SelectionRead>& selection);

// The selected text when the question is about it.
std::optional<std::string> pick_highlight(const std::optional<std::string>& selected, std::string_view question);

textops::FocusTarget write_focus(const std::optional<textops::FocusTarget>& start, const std::optional<textops::FocusTarget>& now);

// The route the dictation task found for an utterance moments before.
struct CachedRoute {
  RoutedUtterance routed;
  std::string utterance;  // trimmed
  bool text_selected = false;
  bool plain_field = false;
  Instant at;
};
void put_route_cache(CachedRoute cached);
inline constexpr runtime::Clock::duration kRouteCacheLifetime = std::chrono::seconds(30);

// The last Talk utterance, trimmed, with the time it was stored.
struct TalkUtterance {
  std::string text;
  Instant at;
};
std::optional<TalkUtterance> last_talk_utterance();

// Never fails; every path ends in an outcome. The saved clipboard is put back exactly once (by
// the command runner on the edit path).
CommandResult run_talk(const CommandServices& services, CommandCapture capture, std::string_view utterance,
                       std::uint8_t kind);

// Test use: empties the two slots and sets the thanks counter to 0.
void reset_talk_state();

}  // namespace vireth::command
