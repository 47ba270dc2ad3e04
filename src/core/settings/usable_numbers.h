// The settings fields whose numbers must be usable, and the repair of those that are not.
//
// Floating-point numbers must be finite: JSON has no form for an infinite or undefined number (it
// would be stored as null, and the record would then no longer decode).
//
// Durations and counts keep to the values a user could mean. Every one of them in the record:
//
//   field                            unit      bound          why
//   paste_delay_ms                   ms        0 to 5000      waited on the main thread before the
//                                                             paste chord; an application reads its
//                                                             clipboard well within a second
//   extra_recording_buffer_ms        ms        0 to 5000      recording goes on this long after the
//                                                             stop: the last word or two
//   history_limit                    entries   whole u64      "keep the newest N": 0 keeps no unsaved
//                                                             recording, more than there are keeps all
//   command_undo_hints_formatting,   showings  whole u8       compared with 3 only
//   command_undo_hints_inline,
//   talk_question_hints
//   editor_reminder_not_now,         times     whole u32      compared with 2, 10 or 3, or read by
//   editor_reminder_dictations,                               nothing
//   editor_notice_shown,
//   editor_notice_closed
//   docs_reader.*.failed             presses   whole u8       compared with a threshold only
//   first_run_try_result             words, s  u32, finite    shown in one sentence
//   ai_editor_speed.ms_per_token     ms        finite         compared with the too-slow threshold
//   measured_speeds, decode_costs,   s, rates  finite         measurements the app writes; decode
//   recent_dictations                                         thread counts are kept within this
//                                                             machine's by the decode-cost migration
//
// Both durations stay well inside the orderly quit's 10 s, and a quit asked for ends either wait.
// A bounded field beyond its bound, or a float that is not finite, is replaced whole by another
// record's value of that field (below); a value outside its type's range (a negative count, a
// count too large for a u8 or u32) fails the record's decoding like any other ill-typed value.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/settings/app_settings.h"

namespace vireth::settings {

inline constexpr std::uint64_t kMaxPasteDelayMs = 5000;
inline constexpr std::uint64_t kMaxExtraRecordingBufferMs = 5000;

// Replaces every field of `settings` that holds a non-finite number by the same field of
// `fallback()` (called at most once, only when a field needs it), or by the field's decoding
// default where the fallback's is not finite either. Returns the keys of the replaced fields.
std::vector<std::string_view> replace_non_finite_fields(AppSettings& settings,
                                                        const std::function<AppSettings()>& fallback);

// The same for the bounded durations and counts above: a field beyond its bound takes
// `fallback()`'s value, or its decoding default where that is beyond the bound too.
std::vector<std::string_view> replace_out_of_bounds_fields(AppSettings& settings,
                                                           const std::function<AppSettings()>& fallback);

}  // namespace vireth::settings
