// The settings fields that hold floating-point numbers. JSON has no form for an infinite or
// undefined number (it would be stored as null, and the record would then no longer decode), so
// a field holding one is replaced whole by another record's value of that field.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "settings/app_settings.h"

namespace vireth::settings {

// Replaces every field of `settings` that holds a non-finite number by the same field of
// `fallback()` (called at most once, only when a field needs it), or by the field's decoding
// default where the fallback's is not finite either. Returns the keys of the replaced fields.
std::vector<std::string_view> replace_non_finite_fields(AppSettings& settings,
                                                        const std::function<AppSettings()>& fallback);

}  // namespace vireth::settings
