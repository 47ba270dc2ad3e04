// Spoken self-corrections in a dictation ("Meet me on Monday, sorry, Tuesday"): the wrong words,
// the correction marker and the correction phrase are replaced by the corrected words in the
// place of the wrong ones. Pure functions over constant word tables; callable from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// One marker phrase: its lower-case words in order.
using CorrectionMarker = std::vector<std::string>;

// The built-in marker list of the dictation pipeline (17 phrases, longest tried first per run).
std::span<const CorrectionMarker> correction_markers();

// Rewrites up to four spoken corrections found with the given ordered marker list. Nothing when
// no correction was applied or the only rewrite left the text unchanged. Any text is accepted.
std::optional<std::string> resolve_self_corrections(std::string_view text,
                                                    std::span<const CorrectionMarker> markers);

// The pipeline's entry: a quick substring pre-filter, then resolve_self_corrections with the
// built-in marker list.
std::optional<std::string> selfcorrect_marker(std::string_view text);

}  // namespace vireth::text
