// Applying a set of settle edits to a dictation: ordering and merging them, rewriting the text,
// and joining the two sides of each cut into clean sentences. Pure functions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dictation/guard/settle_types.h"

namespace vireth::guard {

// Sorted by start then end (stable), touching cuts joined; "overlap" when two edits overlap and
// one of them replaces text.
std::expected<std::vector<SettleEdit>, const char*> merge_settle_edits(std::string_view dictation,
                                                                      const std::vector<SettleEdit>& edits);

// (settled text, removed text). `merged` is non-empty and comes from merge_settle_edits.
std::pair<std::string, std::string> build_settled_text(std::string_view dictation, const std::vector<SettleEdit>& merged);

// The built text `built` continued after the cut, up to `next_start`. `final_mark` is the
// dictation's closing ".", "!" or "?", or 0.
std::string join_after_cut(std::string_view dictation, const SettleEdit& cut, std::size_t next_start,
                           std::string_view built, char final_mark);

}  // namespace vireth::guard
