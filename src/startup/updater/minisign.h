// Checking a signed update package: the minisign formats of a public key and of a signature
// file, read and verified by the minisign reader the knowledge files use (knowledge/sign).
//
// A public key as configured is the Base64 text of a minisign public-key file (an untrusted
// comment line, then the Base64 of "Ed", the 8-byte key id and the 32-byte key). A signature as
// a release description carries it is the Base64 text of a whole minisign signature file: an
// untrusted comment line; the Base64 of the algorithm ("Ed": the bytes themselves are signed,
// "ED": their BLAKE2b-512 digest is), the key id and the 64-byte signature; a trusted comment
// line; and the Base64 of the 64-byte signature over the first signature and the trusted comment.
//
// Thread rules: every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireth::shell_plugins::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of a configured public key, or why it is not one.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view configured);

enum class SignatureFault {
  not_base64,  // the signature text is not Base64
  not_utf8,    // the decoded signature file is not UTF-8 text
  mismatch,    // malformed, another key's, or not a signature of these bytes
  unreadable,  // the signed file could not be read
};

struct SignatureError {
  SignatureFault fault = SignatureFault::mismatch;
  std::string message;
};

// Whether `signature` (as carried by a release description) signs `data` with `key`.
std::expected<void, SignatureError> verify_signature(const MinisignKey& key, std::string_view signature,
                                                     std::string_view data);
// The same for the bytes of the file `path`: read piece by piece for a prehashed signature, whole
// for a legacy one.
std::expected<void, SignatureError> verify_file_signature(const MinisignKey& key, std::string_view signature,
                                                          const std::filesystem::path& path);

}  // namespace vireth::shell_plugins::updater
