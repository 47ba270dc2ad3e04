// Signatures of knowledge files: every pack and every downloaded facts file is accepted only with
// a prehashed minisign signature that verifies against the one built-in public key, then passes
// the structural check, and (a pack) is for the language its destination name says.
//
// Files: F + ".sig" signs F; F + ".prev" and F + ".prev.sig" are the previous copy. A signature
// file holds the minisign signature text itself or the Base64 of it.
//
// Thread rules: no shared state; calls may run side by side.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "knowledge/pack/knowledge_file.h"

namespace vireth::knowledge {

// The engine's own Base64 reader (standard alphabet, optional padding, white space skipped).
std::expected<std::string, std::string> base64_decode(std::string_view input);

// The path whose last name has `suffix` appended.
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// The built-in key: the Base64 of a minisign public-key file (build configuration; a test build
// may put another in its place).
std::string knowledge_public_key();

// Checks `file` against `signature_file`, then its structure, then (a pack) that `destination`'s
// name is its language's.
std::expected<KnowledgeFileInfo, std::string> verify_pack_signature(const std::filesystem::path& file,
                                                                    const std::filesystem::path& signature_file,
                                                                    bool is_pack,
                                                                    const std::filesystem::path& destination);

#ifdef VIRETH_TEST_SEAMS
namespace test_seam {
// The key verifications use from now on in this test program; empty: the built-in one again.
void use_knowledge_public_key(std::string base64_key);
}  // namespace test_seam
#endif

}  // namespace vireth::knowledge
