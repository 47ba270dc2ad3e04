// The local-address rule: every language-model request goes to this computer only. An address is
// parsed once here (URL rules: lower-cased scheme and host, IPv4 hosts normalised to four decimal
// parts, IPv6 hosts to their shortest bracketed form) and the client is handed what this parser
// made of it, so the client contacts exactly the host the rule checked.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vireth::llm_client {

inline constexpr std::string_view kRefusedMessage = "Refused: the AI editor address is not on this computer";

// An address that passed the rule.
struct LocalAddress {
  std::string scheme;      // "http" or "https"
  std::string host;        // "localhost", "127.0.0.1" or "[::1]"
  std::uint16_t port = 0;  // the explicit port, or the scheme's default
  std::string serialized;  // the whole address as this parser serialises it
  std::string redacted;    // as `serialized` with any query replaced by "?[redacted]", for logs
};

// Parses and checks an address. Besides hosts other than the three above, it refuses every form
// that two URL parsers may read differently: user name or password, backslashes, percent-encoding
// in the authority, percent-encoded dots in the path, control characters, white space or non-ASCII
// bytes anywhere. The error is always kRefusedMessage.
std::expected<LocalAddress, std::string> parse_local_address(std::string_view address);

// The rule alone: nothing on success, else kRefusedMessage.
std::expected<void, std::string> check_local_address(std::string_view address);

// The request address of a provider's base address: every trailing "/" removed, then
// "/chat/completions" appended.
std::string chat_completions_address(std::string_view base_url);

}  // namespace vireth::llm_client
