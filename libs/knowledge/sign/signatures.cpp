// Verifying a knowledge file: the signature streamed in 65,536-byte reads, then the check.
#include "knowledge/sign/signatures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "text/utf8_chars.h"
#include "knowledge/sign/minisign.h"

namespace vireth::knowledge {
namespace {

constexpr std::size_t kReadBytes = 65536;

bool is_base64_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }


std::string_view trim_space(std::string_view s) {
  while (!s.empty() && (is_base64_space(s.front()) || s.front() == '\v')) s.remove_prefix(1);
  while (!s.empty() && (is_base64_space(s.back()) || s.back() == '\v')) s.remove_suffix(1);
  return s;
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(std::string("read failed"));
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int pending = 0;
  bool padded = false;
  for (char ch : input) {
    if (is_base64_space(ch)) continue;
    if (ch == '=') {
      padded = true;
      continue;
    }
    if (padded) return std::unexpected(std::string("base64: data after padding"));
    std::uint32_t v;
    if (ch >= 'A' && ch <= 'Z') v = static_cast<std::uint32_t>(ch - 'A');
    else if (ch >= 'a' && ch <= 'z') v = static_cast<std::uint32_t>(ch - 'a' + 26);
    else if (ch >= '0' && ch <= '9') v = static_cast<std::uint32_t>(ch - '0' + 52);
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else return std::unexpected(std::string("base64: invalid character"));
    acc = (acc << 6) | v;
    if (pending < 2) {
      pending += 6;
    } else {
      pending -= 2;
      out.push_back(static_cast<char>((acc >> pending) & 0xFF));
      acc &= (1u << pending) - 1;
    }
  }
  if (pending == 6) return std::unexpected(std::string("base64: truncated"));
  return out;
}

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path out = path;
  out += std::string(suffix);
  return out;
}

std::expected<KnowledgeFileInfo, std::string> verify_pack_signature(const std::filesystem::path& file,
                                                                    const std::filesystem::path& signature_file,
                                                                    bool is_pack,
                                                                    const std::filesystem::path& destination) {
  const auto signature_text = read_text_file(signature_file);
  if (!signature_text) return std::unexpected("signature file: " + signature_text.error());

  const auto key_bytes = base64_decode(knowledge_public_key());
  if (!key_bytes) return std::unexpected(key_bytes.error());
  if (!text::is_valid_utf8(*key_bytes)) return std::unexpected(std::string("public key: not text"));
  const auto key = minisign::read_public_key(*key_bytes);
  if (!key) return std::unexpected("public key: " + key.error());

  std::string text(trim_space(*signature_text));
  if (!text.starts_with("untrusted comment:")) {
    auto decoded = base64_decode(text);
    if (!decoded) return std::unexpected(decoded.error());
    if (!text::is_valid_utf8(*decoded)) return std::unexpected(std::string("signature: not text"));
    text = std::move(*decoded);
  }
  const auto signature = minisign::read_signature(text);
  if (!signature) return std::unexpected("signature: " + signature.error());
  auto verifier = minisign::StreamVerifier::start(*key, *signature);
  if (!verifier) return std::unexpected("signature: " + verifier.error());

  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open: " + std::string(std::strerror(errno)));
  std::vector<char> buffer(kReadBytes);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string error = std::strerror(errno);
      ::close(fd);
      return std::unexpected("read: " + error);
    }
    if (n == 0) break;
    verifier->update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (auto done = verifier->finish(); !done) return std::unexpected("signature does not match: " + done.error());

  auto info = check_knowledge_pack(file, is_pack);
  if (!info) return std::unexpected(info.error());
  if (is_pack) {
    const std::string name = destination.filename().string();
    const bool usable = !name.empty() && text::is_valid_utf8(name) && name.size() >= 3 && name.ends_with(".db");
    if (!usable || !info->lang || name.substr(0, name.size() - 3) != *info->lang) {
      return std::unexpected(std::string("pack is for another language"));
    }
  }
  return info;
}

}  // namespace vireth::knowledge
