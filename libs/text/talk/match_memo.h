// The results the talk rules have already reached within one top-level call: the addressed-
// command parse runs the matcher on the text after each name, the matcher runs the parse again,
// and several of the matcher's tests read the same text as a quick edit, so without them long
// utterances would be read over and over. The outermost scope on a thread clears them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "text/edit_catalogue.h"
#include "text/talk/talk_request.h"

namespace vireth::text::talk {

struct MatchMemo {
  std::size_t depth = 0;
  std::unordered_map<std::string, TalkRequest> verdicts;
  std::unordered_map<std::string, std::optional<EditRecognition>> quick_edits;
};

// This thread's memo; its maps hold entries only while a scope is open.
MatchMemo& match_memo();

class MatchScope {
 public:
  MatchScope();
  ~MatchScope();
  MatchScope(const MatchScope&) = delete;
  MatchScope& operator=(const MatchScope&) = delete;
};

}  // namespace vireth::text::talk
