// Routing of an utterance addressed to the assistant: the words are prepared (the command after
// the wake word, a mis-heard "write" put right, a phrasing the user taught, sound-alike command
// words) and the local talk rules give the route. Around the rules it keeps the phrasing memory:
// an unclear utterance is noted, and an edit that follows within 60 s teaches the memory that the
// first wording meant the second.
//
// Thread rules: the last-utterance slot has its own mutex, held only to take or put the record;
// two routes may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/command/services.h"
#include "text/talk/talk_request.h"

namespace vireth::command {

// Kind and payload: the recognised edit, the request of a write, the question of an ask, the
// small-talk kind, the guess of an unclear route.
using Route = text::talk::TalkRequest;
using RouteKind = text::talk::TalkKind;

inline constexpr RouteKind kRouteEdit = RouteKind::edit;
inline constexpr RouteKind kRouteWrite = RouteKind::write;
inline constexpr RouteKind kRouteAsk = RouteKind::ask;
inline constexpr RouteKind kRouteSmallTalk = RouteKind::small_talk;
inline constexpr RouteKind kRouteDictation = RouteKind::dictation;
inline constexpr RouteKind kRouteUnclear = RouteKind::unclear;
inline constexpr RouteKind kRouteReadAloud = RouteKind::read_aloud;
inline constexpr RouteKind kRouteBringBack = RouteKind::show_last_answer;
inline constexpr RouteKind kRouteStop = RouteKind::stop_speaking;

// The system's name of a route kind, written against its kind (a kind left out draws the
// compiler's switch warning).
constexpr std::string_view route_kind_name(RouteKind kind) {
  switch (kind) {
    case RouteKind::edit: return "edit";
    case RouteKind::write: return "write";
    case RouteKind::ask: return "ask";
    case RouteKind::small_talk: return "small_talk";
    case RouteKind::dictation: return "dictation";
    case RouteKind::unclear: return "unclear";
    case RouteKind::read_aloud: return "read_aloud";
    case RouteKind::show_last_answer: return "bring_back";
    case RouteKind::stop_speaking: return "stop";
  }
  return {};
}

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
