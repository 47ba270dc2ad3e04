// Where the user is, for the answers that depend on it: the system locale (an override the
// self-tests set, else the platform's locale) and its two-letter region. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::platform {
class Locale;
}

namespace vireth::command::ask {

// The platform's locale reader the process uses; none (the start) gives no system locale. The
// reader must outlive every later call.
void use_platform_locale(const platform::Locale* locale);

// Sets (or, with none, clears) the locale that takes the place of the system's.
void set_locale_override(std::optional<std::string> locale);

// The override when set, else the platform's current locale with its codeset and modifier cut
// ("en_GB.UTF-8" and "de_CH@euro" give "en_GB" and "de_CH"); none when neither gives one.
std::optional<std::string> system_locale();

// The two letters after the first "_" or "-" of the locale, up to the next one or the end,
// upper-cased; none when that part is not exactly two ASCII letters. A codeset or modifier
// ("en_GB.UTF-8", "sr_RS@latin") is cut first, as `system_locale` cuts it.
std::optional<std::string> region_of_locale(std::string_view locale);

// The region of `system_locale`.
std::optional<std::string> locale_region();

}  // namespace vireth::command::ask
