// The minisign formats and an incremental verifier over libsodium: a public key read from the
// text of a minisign public-key file, a signature read from the text of a signature file, and a
// verification that takes the signed bytes in pieces. A prehashed signature signs the BLAKE2b-512
// digest of the bytes with Ed25519; a legacy one signs the bytes themselves (whole-buffer checks
// only). The global signature covers the signature and the trusted comment.
//
// Thread rules: values and functions are plain; a verifier is used by one thread at a time.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vireth::minisign {

// The verifier's messages.
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kKeyMismatch = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kLegacyIncremental = "Incremental verification takes prehashed signatures only";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the BLAKE2b-512 digest is signed
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// From the text of a public-key file (an untrusted comment line, then the key line).
std::expected<PublicKey, std::string> read_public_key(std::string_view text);
// From the text of a signature file (four lines).
std::expected<Signature, std::string> read_signature(std::string_view text);

// Verifies a prehashed signature over bytes given in pieces.
class StreamVerifier {
 public:
  // Fails with kKeyMismatch or kLegacyIncremental.
  static std::expected<StreamVerifier, std::string> start(const PublicKey& key, const Signature& signature);
  void update(std::string_view bytes);
  // Fails with kVerificationFailed.
  std::expected<void, std::string> finish();

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_state state_{};
};

// A whole-buffer check of either kind of signature.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view bytes);

}  // namespace vireth::minisign
