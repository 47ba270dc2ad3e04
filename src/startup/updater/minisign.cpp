// The minisign formats over libsodium.
#include "startup/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/lib/entry.h"

namespace vireth::shell_plugins::updater {
namespace {

constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void sodium_ready() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sodium_init(); });
}

// The bytes of a Base64 text (standard alphabet, padding required); surrounding white space is
// not part of it.
std::optional<std::string> from_base64(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

SignatureError mismatch(std::string message) { return {SignatureFault::mismatch, std::move(message)}; }

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key(std::string_view configured) {
  sodium_ready();
  const auto file = from_base64(configured);
  if (!file) return std::unexpected(std::string("the public key is not Base64"));
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return std::unexpected(std::string("the public key is not a minisign public-key file"));
  }
  const auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != kKeyBytes || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

std::expected<void, SignatureError> verify_signature(const MinisignKey& key, std::string_view signature,
                                                     std::string_view data) {
  sodium_ready();
  const auto file = from_base64(signature);
  if (!file) return std::unexpected(SignatureError{SignatureFault::not_base64, "the signature is not Base64"});
  if (!entry::valid_utf8(*file)) {
    return std::unexpected(SignatureError{SignatureFault::not_utf8, "the signature file is not UTF-8 text"});
  }
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(mismatch("the signature is not a minisign signature file"));
  }
  const auto sig = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  if (!sig || sig->size() != kSignatureBytes || !global || global->size() != crypto_sign_BYTES) {
    return std::unexpected(mismatch("the signature is not a minisign signature file"));
  }
  const std::string_view algorithm(sig->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(mismatch("the signature's algorithm is unknown"));
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return std::unexpected(mismatch("the signature was made with another key"));
  }
  const std::string_view ed25519(sig->data() + 10, crypto_sign_BYTES);

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::string_view message = data;
  if (algorithm == "ED") {
    crypto_generichash(digest.data(), digest.size(), bytes(data), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (crypto_sign_verify_detached(bytes(ed25519), bytes(message), message.size(), key.key.data()) != 0) {
    return std::unexpected(mismatch("the signature does not match the package"));
  }
  // The trusted comment is signed together with the signature, so it cannot be swapped.
  std::string signed_comment(ed25519);
  signed_comment.append(lines[2].substr(kTrustedPrefix.size()));
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) != 0) {
    return std::unexpected(mismatch("the signature's trusted comment does not match"));
  }
  return {};
}

}  // namespace vireth::shell_plugins::updater
