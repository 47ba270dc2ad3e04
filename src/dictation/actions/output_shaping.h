// Shaping an accepted editor output: the English spelling variety of the setting, the frame of an
// e-mail reply, and the punctuation-only sentence rule that splits over-long runs of words.
#pragma once

#include <string>
#include <string_view>

#include "platform/locale.h"
#include "core/settings/app_settings.h"

namespace vireth::actions {

// The text in British or American spelling as `english_style` says (Auto: by the locale's
// region), when the spelling rules take it for English; otherwise unchanged.
std::string spelling_variety_line(const settings::AppSettings& settings, const platform::Locale* locale,
                                  std::string_view text);

// The text framed as an e-mail: a greeting line by the hour of the day (0-23) unless the text
// opens with one, and "Best regards," unless it ends with a sign-off.
std::string build_reply_email(std::string_view text, int hour);

// Each line: a run of 61 or more words without ".", "!" or "?" is split at its best clause break
// (the break's comma becomes ".", the next word takes a capital), until no such run is left or a
// run has no clause break.
std::string punctuation_sentence_rule(std::string_view text);

}  // namespace vireth::actions
