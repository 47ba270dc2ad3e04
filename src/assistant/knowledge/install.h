// Installing a downloaded knowledge file and rolling back to the previous copy. A file F (en.db,
// facts.db) is replaced only by a download with a valid signature that is not older than F and
// passes its check; the replaced file stays as F + ".prev" with F + ".prev.sig".
//
// Thread rules: blocking (run on the blocking pool). One lock per knowledge file, taken by the
// install, `verified_or_previous`, `restore_previous` and the removal of a pack, keeps two of them
// from moving the same files at once.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "assistant/knowledge/file_service.h"
#include "knowledge/pack/knowledge_file.h"

namespace vireth::knowledge {

// Whether something is at the path (a dangling link counts).
bool path_present(const std::filesystem::path& path);

// The lock of the knowledge file F (one per path, for the life of the process).
std::mutex& knowledge_file_lock(const std::filesystem::path& file);

// The renames go through `files`; a failed one leaves F and its signature as they were.
std::expected<KnowledgeFileInfo, std::string> install_knowledge_file(const std::filesystem::path& download,
                                                                     const std::filesystem::path& download_signature,
                                                                     const std::filesystem::path& destination,
                                                                     bool is_pack, FileService& files = system_files());

// SHA-256 of the file as 64 lowercase hexadecimal digits ("open: …", "read: …").
std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& path);

// Moves `from` to `to` when `from` exists ("rename: …").
std::expected<void, std::string> move_if_exists(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts F + ".prev" and its signature back in place of F, when there is a previous copy.
void restore_previous(const std::filesystem::path& file);

// F when it verifies; else its previous copy, rolled back into place, when that verifies.
std::optional<KnowledgeFileInfo> verified_or_previous(const std::filesystem::path& file, bool is_pack);

}  // namespace vireth::knowledge
