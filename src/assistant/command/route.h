// Routing of an utterance addressed to the assistant: the words are prepared (the command after
// the wake word, a mis-heard "write" put right, a phrasing the user taught, sound-alike command
// words) and the local talk rules give the route. Around the rules it keeps the phrasing memory:
// an unclear utterance is noted, and an edit that follows within 60 s teaches the memory that the
// first wording meant the second.
//
// Thread rules: the last-utterance slot has its own mutex, held only to take or put the record;
// two routes may run at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/services.h"
#include "text/talk_requests.h"

namespace vireth::command {

// Kind, small-talk sub-kind and payload: the ParsedCommand of an edit, the request of a write,
// the question of an ask, the guess of an unclear route.
using Route = text::TalkRequest;

inline constexpr std::uint8_t kRouteEdit = text::kTalkEditRequest;
inline constexpr std::uint8_t kRouteWrite = text::kTalkWrite;
inline constexpr std::uint8_t kRouteAsk = text::kTalkAsk;
inline constexpr std::uint8_t kRouteSmallTalk = text::kTalkSmallTalk;
inline constexpr std::uint8_t kRouteDictation = text::kTalkDictation;
inline constexpr std::uint8_t kRouteUnclear = text::kTalkUnclear;
inline constexpr std::uint8_t kRouteReadAloud = text::kTalkReadAloud;
inline constexpr std::uint8_t kRouteBringBack = text::kTalkBringBack;
inline constexpr std::uint8_t kRouteStop = text::kTalkStop;

inline constexpr std::array<std::string_view, 9> kRouteKindNames = {
    "edit", "write", "ask", "small_talk", "dictation", "unclear", "read_aloud", "bring_back", "stop"};

struct RoutedUtterance {
  Route route;
  std::string heard;  // the utterance as the rules read it
};

// Never fails. `flags` is the context flags word.
RoutedUtterance route_utterance(const CommandServices& services, std::string_view utterance, std::uint32_t flags);

// With learn_from_edits on and a non-empty phrase key, notes the text as the last unclear one.
void note_last_utterance(const CommandServices& services, std::string_view text);

// How long a noted utterance can teach the memory: exactly 60 s still counts.
inline constexpr runtime::Clock::duration kRephraseWindow = std::chrono::seconds(60);

// Test use: empties the last-utterance slot.
void reset_last_utterance();

}  // namespace vireth::command
