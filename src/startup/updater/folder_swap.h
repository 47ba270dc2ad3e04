// Installing an update on Linux, where a user install from a release archive is a folder of its
// own: <folder>/lib/vireth/<program>, with bin/ and share/ beside lib/. The release archive (a
// gzip-compressed tar) holds one top folder laid out the same way. It is unpacked into a hidden
// folder beside the install folder, checked, and exchanged with the install folder in one
// rename, so that a crash at any step leaves either the old program or the new one in place,
// never neither and never a mixture. What the exchange leaves beside (the old tree, or an
// earlier attempt's unpacking) is removed by the next attempt.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "startup/updater/updater.h"

namespace vireth::shell_plugins::updater {

// The install folder of a program that runs as <folder>/lib/vireth/<program>; none for any
// other layout (a build tree, a bundle).
std::optional<std::filesystem::path> install_folder_of(const std::filesystem::path& executable);

// The steps of a swap, for a test that stops the process at one of them.
enum class SwapStep { staged, unpacked, checked, exchanged };
using SwapStepHook = std::function<void(SwapStep)>;

// Replaces the install folder of `executable` with the archive `package` (verified already).
// Fails with no_install_location for a program outside such a folder, package_managed where the
// folder is the system's (a package install) or cannot be written, bad_package for an archive
// without the program, and file_system when a step cannot be done (the old folder then stands).
std::expected<void, UpdaterError> swap_in_folder(const std::filesystem::path& executable,
                                                 const std::filesystem::path& package,
                                                 const SwapStepHook& at_step = {});

}  // namespace vireth::shell_plugins::updater
