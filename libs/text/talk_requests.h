// Minimal form of the talk-understanding rules that the voice commands' routing reads: the request
// classifier (edit requests through the edit-command recognition, and small tables for write
// requests, questions, small talk, reading aloud, bringing back the answer and stopping speech),
// the fixed edit phrasings that unclear requests are compared with, the screen requests, the creative kind of a write request and whether a request points back to
// the conversation. The talk-understanding rules will replace it in place.
// Pure functions over constant tables; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/edit_catalogue.h"

namespace vireth::text {

// Kinds 0 to 8, in the order of the routes: edit, write, ask, small talk, dictation, unclear,
// read aloud, bring back, stop. 4 and 5 are the further edit-like kinds.
inline constexpr std::uint8_t kTalkEditRequest = 0;
inline constexpr std::uint8_t kTalkWrite = 1;
inline constexpr std::uint8_t kTalkAsk = 2;
inline constexpr std::uint8_t kTalkSmallTalk = 3;
inline constexpr std::uint8_t kTalkDictation = 4;
inline constexpr std::uint8_t kTalkUnclear = 5;
inline constexpr std::uint8_t kTalkReadAloud = 6;
inline constexpr std::uint8_t kTalkBringBack = 7;
inline constexpr std::uint8_t kTalkStop = 8;

// Small-talk sub-kinds: 0 thanks, 1 how are you, 2 greeting, 3 any other.
struct TalkRequest {
  std::uint8_t kind = kTalkEditRequest;
  std::uint8_t sub_kind = 0;  // for kind 3
  EditRecognition edit;       // for kind 0
  std::string text;           // kind 1: the request; 2: the question; 5: the closest request (may be empty)
};

// `flags` is the voice commands' context flags word (byte 0: text is selected).
TalkRequest parse_talk_request(std::string_view text, std::uint32_t flags = 0);

// The quick-edit key of a short request: its folded words without the assistant's name (and its
// mis-heard forms) and the words "ok", "pls", "hey", "abeg", "okay" and "please", joined by one
// space ("hey Vireth ok fix this please" gives "fix this").
std::string quick_edit_words(std::string_view text);

// A request in one of the everyday forms of an edit ("un-bold it", "cut it down", "too much caps")
// read as the canonical command, else the text as the edit-command recognition reads it: its
// steps or quick command; none for anything else.
std::optional<EditRecognition> parse_quick_edit(std::string_view text);

// The fixed edit phrasing nearest to `heard` (at most a quarter of its letters, and at least
// two, differ), or none.
std::optional<std::string> known_phrase_guess(std::string_view heard);

// A dictation request, or an unclear one without a guess, of more than two words that resembles
// no fixed edit phrasing becomes a question; any other dictation request becomes unclear with
// the nearest fixed phrasing as its guess. Other requests are returned unchanged.
TalkRequest match_known_edit_phrase(TalkRequest request, std::string_view heard);

// A request to read the screen: `copy` when the reading should go to the clipboard.
struct ScreenRequest {
  bool copy = false;
  bool operator==(const ScreenRequest&) const = default;
};
std::optional<ScreenRequest> parse_screen_request(std::string_view heard, bool text_selected, std::uint8_t route_kind);

// `refers_to_conversation`: whether the request points back to the conversation with a word such
// as "also", "then", "again", "another", "those" or "these".
bool refers_to_conversation(std::string_view request);

}  // namespace vireth::text
