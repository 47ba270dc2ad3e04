// The English spelling variety that the "auto" setting means on this computer: British or
// American, derived once per process from the region of the system locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/locale.h"

namespace vireth::english_style {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::english_style";

enum class EnglishVariety { British, American };

// "British" or "American".
std::string_view english_style_name(EnglishVariety variety);

// The rule over one locale identifier ("en_US@rg=gbzzzz" → British, "zh-Hant_TW" → American);
// none or an empty identifier gives British.
EnglishVariety english_style_for_locale(const std::optional<std::string>& identifier);

// The Auto decision: the locale is read and judged on the first call only (and logged once);
// later calls give the same answer whatever they pass. Any thread.
EnglishVariety english_style_from_place(const platform::Locale& locale);

}  // namespace vireth::english_style
