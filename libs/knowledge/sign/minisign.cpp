// The minisign formats over libsodium's Base64, Ed25519 and BLAKE2b-512.
#include "knowledge/sign/minisign.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace vireth::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

// One Base64 line of minisign data (standard alphabet, padded).
std::optional<std::string> line_bytes(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  std::string out(line.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), line.data(), line.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != line.data() + line.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The non-empty lines of a minisign file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }

std::expected<void, std::string> check_global(const PublicKey& key, const Signature& signature) {
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  covered += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes(covered.data()), covered.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string(kVerificationFailed));
  }
  return {};
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
  sodium_ready();
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string(kInvalidEncoding));
  const auto raw = line_bytes(lines[1]);
  if (!raw || raw->size() != 42) return std::unexpected(std::string(kInvalidEncoding));
  if (raw->compare(0, 2, "Ed") != 0) return std::unexpected(std::string(kUnsupportedAlgorithm));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
  sodium_ready();
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string(kInvalidEncoding));
  }
  const auto raw = line_bytes(lines[1]);
  const auto global = line_bytes(lines[3]);
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string(kInvalidEncoding));
  }
  Signature signature;
  const std::string_view algorithm(raw->data(), 2);
  if (algorithm == "ED") signature.prehashed = true;
  else if (algorithm != "Ed") return std::unexpected(std::string(kUnexpectedAlgorithm));
  std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
  std::memcpy(signature.signature.data(), raw->data() + 10, 64);
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

std::expected<StreamVerifier, std::string> StreamVerifier::start(const PublicKey& key, const Signature& signature) {
  sodium_ready();
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kKeyMismatch));
  if (!signature.prehashed) return std::unexpected(std::string(kLegacyIncremental));
  StreamVerifier verifier;
  verifier.key_ = key;
  verifier.signature_ = signature;
  crypto_generichash_init(&verifier.state_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return verifier;
}

void StreamVerifier::update(std::string_view piece) {
  crypto_generichash_update(&state_, bytes(piece.data()), piece.size());
}

std::expected<void, std::string> StreamVerifier::finish() {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature_.signature.data(), digest.data(), digest.size(), key_.key.data()) != 0) {
    return std::unexpected(std::string(kVerificationFailed));
  }
  return check_global(key_, signature_);
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  sodium_ready();
  if (key.key_id != signature.key_id) return std::unexpected(std::string(kKeyMismatch));
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::string_view message = data;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), bytes(data.data()), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (crypto_sign_verify_detached(signature.signature.data(), bytes(message.data()), message.size(), key.key.data()) !=
      0) {
    return std::unexpected(std::string(kVerificationFailed));
  }
  return check_global(key, signature);
}

}  // namespace vireth::minisign
