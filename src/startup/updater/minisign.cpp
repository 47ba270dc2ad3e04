// The update package's signature over the shared minisign reader and verifier.
#include "startup/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "knowledge/sign/minisign.h"
#include "text/utf8_chars.h"

namespace vireth::shell_plugins::updater {
namespace {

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

SignatureError mismatch(std::string message) { return {SignatureFault::mismatch, std::move(message)}; }

// The signature file that `signature` carries, read.
std::expected<minisign::Signature, SignatureError> read_carried(std::string_view signature) {
  const auto file = from_base64(signature);
  if (!file) return std::unexpected(SignatureError{SignatureFault::not_base64, "the signature is not Base64"});
  if (!text::is_valid_utf8(*file)) {
    return std::unexpected(SignatureError{SignatureFault::not_utf8, "the signature file is not UTF-8 text"});
  }
  auto parsed = minisign::read_signature(*file);
  if (!parsed) return std::unexpected(mismatch(parsed.error()));
  return *parsed;
}

}  // namespace

std::expected<MinisignKey, std::string> parse_public_key(std::string_view configured) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library did not start"));
  const auto file = from_base64(configured);
  if (!file) return std::unexpected(std::string("the public key is not Base64"));
  const auto key = minisign::read_public_key(*file);
  if (!key) return std::unexpected("the public key is not a minisign public key: " + key.error());
  MinisignKey out;
  out.key_id = key->key_id;
  out.key = key->key;
  return out;
}

std::expected<void, SignatureError> verify_signature(const MinisignKey& key, std::string_view signature,
                                                     std::string_view data) {
  const auto parsed = read_carried(signature);
  if (!parsed) return std::unexpected(parsed.error());
  if (auto verified = minisign::verify(minisign::PublicKey{key.key_id, key.key}, *parsed, data); !verified) {
    return std::unexpected(mismatch(verified.error()));
  }
  return {};
}

std::expected<void, SignatureError> verify_file_signature(const MinisignKey& key, std::string_view signature,
                                                          const std::filesystem::path& path) {
  const auto parsed = read_carried(signature);
  if (!parsed) return std::unexpected(parsed.error());
  std::ifstream in(path, std::ios::binary);
  const auto unreadable = [&] {
    return std::unexpected(SignatureError{SignatureFault::unreadable, path.string() + ": the package cannot be read"});
  };
  if (!in) return unreadable();
  const minisign::PublicKey public_key{key.key_id, key.key};
  if (!parsed->prehashed) {
    // A legacy signature signs the bytes themselves: they are checked whole.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return unreadable();
    return verify_signature(key, signature, data);
  }
  auto verifier = minisign::StreamVerifier::start(public_key, *parsed);
  if (!verifier) return std::unexpected(mismatch(verifier.error()));
  std::string block(std::size_t{1} << 20, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) return unreadable();
    verifier->update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  if (auto verified = verifier->finish(); !verified) return std::unexpected(mismatch(verified.error()));
  return {};
}

}  // namespace vireth::shell_plugins::updater
