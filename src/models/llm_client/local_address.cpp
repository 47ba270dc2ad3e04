// The local-address rule and its URL parser (see the header).
#include "models/llm_client/local_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace vireth::llm_client {
namespace {

std::unexpected<std::string> refused() { return std::unexpected(std::string(kRefusedMessage)); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One IPv4 part by the URL rules: "0x" hexadecimal, a leading "0" octal, else decimal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return 0;
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Whether the host's last label is a number (then the host must be an IPv4 address).
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && last[1] == 'x';
}

// An IPv4 host in its four-part decimal form, or nothing when it is not a valid one.
std::optional<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t rest = 5 - numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * rest))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// An IPv6 host (without brackets) in its shortest bracketed form.
std::optional<std::string> ipv6_host(std::string_view inner) {
  std::string text(inner);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  int best_start = -1, best_len = 1;  // compress only runs of two or more
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) { best_start = i; best_len = j - i; }
    i = j;
  }
  std::string out = "[";
  char buffer[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += (i == 0) ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::snprintf(buffer, sizeof buffer, "%x", pieces[i]);
    out += buffer;
    if (i < 7) out += ":";
  }
  return out + "]";
}

// The path with "." and ".." segments resolved; always starts with "/".
std::string normalise_path(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> kept;
  auto segments = split(path.substr(1), '/');
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto segment = segments[i];
    const bool last = i + 1 == segments.size();
    if (segment == "." ) { if (last) kept.emplace_back(""); continue; }
    if (segment == "..") {
      if (!kept.empty()) kept.pop_back();
      if (last) kept.emplace_back("");
      continue;
    }
    kept.push_back(segment);
  }
  std::string out;
  for (auto segment : kept) (out += "/") += segment;
  return out.empty() ? "/" : out;
}

}  // namespace

std::expected<LocalAddress, std::string> parse_local_address(std::string_view address) {
  for (unsigned char c : address)
    if (c <= 0x20 || c >= 0x7F || c == '\\') return refused();
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return refused();
  LocalAddress out;
  for (char c : address.substr(0, colon)) out.scheme += lower(c);
  if (out.scheme != "http" && out.scheme != "https") return refused();
  std::string_view rest = address.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return refused();
  rest.remove_prefix(2);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find_first_of("@%") != std::string_view::npos) return refused();

  std::string_view host_text = authority;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return refused();
    host_text = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refused();
      port_text = after.substr(1);
    }
  } else if (const auto port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  if (host_text.empty()) return refused();

  const std::uint16_t default_port = out.scheme == "http" ? 80 : 443;
  out.port = default_port;
  bool explicit_port = false;
  if (!port_text.empty()) {
    if (port_text.find_first_not_of("0123456789") != std::string_view::npos) return refused();
    unsigned long value = 0;
    for (char c : port_text) {
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return refused();
    }
    out.port = static_cast<std::uint16_t>(value);
    explicit_port = out.port != default_port;
  }

  if (host_text.front() == '[') {
    auto host = ipv6_host(host_text.substr(1, host_text.size() - 2));
    if (!host) return refused();
    out.host = *host;
  } else {
    std::string host;
    for (char c : host_text) host += lower(c);
    if (host.back() == '.') return refused();  // no trailing dot, in any form
    if (ends_in_number(host)) {
      auto ipv4 = ipv4_host(host);
      if (!ipv4) return refused();
      host = *ipv4;
    }
    out.host = host;
  }
  if (out.host != "localhost" && out.host != "127.0.0.1" && out.host != "[::1]") return refused();

  const auto query_at = tail.find_first_of("?#");
  const std::string_view path = tail.substr(0, query_at);
  // A percent-encoded dot is a dot segment to some parsers and a plain name to others.
  for (auto at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1))
    if (path.substr(at + 1, 2) == "2e" || path.substr(at + 1, 2) == "2E") return refused();
  const std::string_view after_path = query_at == std::string_view::npos ? std::string_view() : tail.substr(query_at);
  std::string origin = out.scheme + "://" + out.host + (explicit_port ? ":" + std::to_string(out.port) : "");
  const std::string normal_path = normalise_path(path);
  out.serialized = origin + normal_path + std::string(after_path);
  out.redacted = origin + normal_path;
  if (!after_path.empty()) {
    const auto hash = after_path.find('#');
    out.redacted += after_path.front() == '?' ? "?[redacted]" : "";
    if (hash != std::string_view::npos) out.redacted += "#[redacted]";
  }
  return out;
}

std::expected<void, std::string> check_local_address(std::string_view address) {
  auto parsed = parse_local_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  return {};
}

std::string chat_completions_address(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/chat/completions";
}

}  // namespace vireth::llm_client
