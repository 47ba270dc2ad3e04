// The Linux implementation of the platform services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vireth::platform {

std::unique_ptr<Platform> make_linux_platform();

namespace linux_impl {
// Readers over the system's text files, exposed so tests can feed them fixtures.
std::optional<std::string> cpu_brand_from_cpuinfo(std::string_view cpuinfo);
std::optional<std::uint32_t> physical_cores_from_cpuinfo(std::string_view cpuinfo);
std::optional<std::string> version_from_os_release(std::string_view os_release);
// One language from the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG in that order),
// "de_CH.UTF-8" giving "de_CH"; "C" and "POSIX" name no language.
std::vector<std::string> languages_from_environment();
// The locale of the region's formats: LC_ALL, else LC_MONETARY, else LANG, trimmed; "C" and
// "POSIX" (with or without a codeset) name none.
std::optional<std::string> formats_locale_from_environment();
std::optional<bool> lid_closed_from_folder(const std::filesystem::path& lid_folder);
}  // namespace linux_impl

}  // namespace vireth::platform
