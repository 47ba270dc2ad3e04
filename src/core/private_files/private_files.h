// Private files and folders: folders created 0700 and files 0600, the atomic replacement of a
// file (temporary file, flush, rename) so that a reader sees the old or the new content, and
// whole-file reads.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::files {

// Creates `dir` and its missing parents, each 0700. Folders that exist are left as they are.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& dir);

// Takes the group's and others' access off `dir` and off the folders directly inside it, where
// this user owns them (a folder made before Vireth's first start, or by an older release, under a
// umask that leaves it readable to others). Links are not followed inside `dir`. Answers the
// folders it could not tighten.
std::vector<std::string> tighten_private_folder(const std::filesystem::path& dir);

// Replaces `file` with `bytes` atomically, private to the user; makes the folder if needed.
std::expected<void, std::string> write_private_file_atomically(const std::filesystem::path& file,
                                                               std::string_view bytes);

// Removes the temporary files that write_private_file_atomically leaves beside `file` when the
// process ends between making one and renaming it (`file` + "." + six letters or digits): regular
// files only, never through a link. Call it before any writer of `file` runs. Answers how many it
// removed, or the first failure.
std::expected<std::size_t, std::string> remove_unfinished_copies(const std::filesystem::path& file);

// Writes `bytes` to `file` (created 0600, truncated, never through a symbolic link) and
// flushes it to disk.
std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Creates `file` 0600 when missing (for files that others open for appending).
std::expected<void, std::string> touch_private_file(const std::filesystem::path& file);

// The whole content of `path`, or nothing when it cannot be opened or read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace vireth::files
