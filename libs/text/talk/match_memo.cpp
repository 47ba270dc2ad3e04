// The per-call memo of the talk rules.
#include "text/talk/match_memo.h"

namespace vireth::text::talk {

MatchMemo& match_memo() {
  thread_local MatchMemo memo;
  return memo;
}

MatchScope::MatchScope() { ++match_memo().depth; }

MatchScope::~MatchScope() {
  MatchMemo& memo = match_memo();
  if (--memo.depth == 0) {
    memo.verdicts.clear();
    memo.quick_edits.clear();
  }
}

}  // namespace vireth::text::talk
