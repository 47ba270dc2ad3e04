// The settings fields whose numbers must be usable, and the repair of those that are not.
//
// Floating-point numbers must be finite: JSON has no form for an infinite or undefined number (it
// would be stored as null, and the record would then no longer decode).
//
// Durations and counts keep to the values a user could mean. Every one of them in the record:
//
// | field                         | unit    | bound        | why                                                     |
// |-------------------------------|---------|--------------|---------------------------------------------------------|
// | paste_delay_ms                | ms      | 0 to 5000    | waited on the main thread before the paste chord; an    |
// |                               |         |              | application reads its clipboard within a second         |
// | extra_recording_buffer_ms     | ms      | 0 to 5000    | recording goes on this long after the stop; a user      |
// |                               |         |              | means the last word or two, not minutes                 |
// | history_limit                 | entries | the whole u64 range | "keep the newest N": 0 keeps no unsaved recording, |
// |                               |         |              | a number above the rows kept keeps them all; no wait    |
// | command_undo_hints_formatting,| showings| the whole u8 range | compared with 3 only                              |
// | command_undo_hints_inline,    |         |              |                                                         |
// | talk_question_hints           |         |              |                                                         |
// | editor_reminder_not_now,      | times   | the whole u32 range | compared with 2, 10 and 3, or read by nothing    |
// | editor_reminder_dictations,   |         |              |                                                         |
// | editor_notice_shown,          |         |              |                                                         |
// | editor_notice_closed          |         |              |                                                         |
// | docs_reader.*.failed          | presses | the whole u8 range | compared with a threshold only                    |
// | first_run_try_result          | words, s| u32 range, finite | shown in one sentence                             |
// | ai_editor_speed.ms_per_token  | ms      | finite       | compared with the too-slow threshold                    |
// | measured_speeds, decode_costs,| s, rates| finite       | measurements the app writes and compares; decode thread |
// | recent_dictations             |         |              | counts are kept within this machine's by the migration  |
//
// A bounded field outside its bound, or a float that is not finite, is replaced whole by another
// record's value of that field (see below); a value outside its type's range (a negative count,
// a count too large for a u8 or u32) fails the record's decoding like any other ill-typed value.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"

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
