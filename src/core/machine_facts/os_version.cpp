// The system version check of the AI editor.
#include "core/machine_facts/os_version.h"

#include "core/json_wire/wire.h"
#include "core/strings/strings.h"

namespace vireth::machine_facts {
namespace {

// An unsigned decimal with an optional leading "+".
std::optional<unsigned long long> parse_unsigned(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (~0ULL - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> check_os_version(std::string_view version) {
  const auto trimmed = strings::trim(version);
  std::optional<unsigned long long> major;
  std::size_t start = 0;
  while (true) {
    const auto dot = trimmed.find('.', start);
    const auto piece = trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    const auto number = parse_unsigned(piece);
    if (!number) return "could not read the operating system version (" + wire::debug_quoted(version) + ")";
    if (!major) major = number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (*major >= kMinMacosMajorForAiEditing) return std::nullopt;
  return "AI editing needs macOS " + std::to_string(kMinMacosMajorForAiEditing) + " or newer; this Mac runs macOS " +
         std::string(trimmed);
}

AiEditorSupportStatus ai_editing_os_check(const ComputerFacts& facts) {
  AiEditorSupportStatus status;
  status.os_version = facts.os_version();
  if (facts.os_family() == platform::OsFamily::MacOS) status.reason = check_os_version(status.os_version.value_or(""));
  status.supported = !status.reason.has_value();
  return status;
}

}  // namespace vireth::machine_facts
