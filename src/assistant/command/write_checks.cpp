// The editor check and the name placeholders that Write and reply suggestions share
// (see write_checks.h).
#include "assistant/command/write_checks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "assistant/command/plain_text.h"
#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

// Set by a self-test that is to run as if no AI editor were ready.
constexpr const char* kNoEditorEnv = "VIRETH_SELFTEST_NO_EDITOR";

constexpr std::array<std::string_view, 5> kNamePlaceholders = {"[your name]", "[your full name]", "[name]",
                                                               "[your first name]", "[my name]"};

// Every occurrence of `needle` (ASCII case ignored) replaced by `with`; replacements are not searched.
std::string replace_ci(std::string_view line, std::string_view needle, std::string_view with) {
  std::string out;
  const std::string lower = text::ascii_lower(line);
  std::size_t at = 0;
  for (auto hit = lower.find(needle); hit != std::string::npos; hit = lower.find(needle, at)) {
    out.append(line.substr(at, hit - at));
    out.append(with);
    at = hit + needle.size();
  }
  out.append(line.substr(at));
  return out;
}

}  // namespace

std::expected<EditorTarget, OutcomeCode> check_editor_available(const PrepareEditor& prepare_editor, bool self_test) {
  if (self_test && std::getenv(kNoEditorEnv) != nullptr) return std::unexpected(outcome::kEditorTooSlow);
  if (!prepare_editor) return std::unexpected(outcome::kEditorNotSetUp);
  auto editor = prepare_editor();
  if (!editor) return std::unexpected(readiness_outcome(editor.error()));
  return std::move(*editor);
}

std::string fill_name_placeholders(std::string_view text, const std::optional<std::string>& first_name) {
  std::vector<std::string> kept;
  for (const auto& line : split_lines(text)) {
    std::string filled = line;
    for (const auto placeholder : kNamePlaceholders) filled = replace_ci(filled, placeholder, first_name.value_or(""));
    if (!first_name && !trim_blanks(line).empty() && trim_blanks(filled).empty()) continue;
    kept.push_back(std::move(filled));
  }
  return trim_end_blanks(join_lines(kept));
}

std::size_t count_placeholders(std::string_view text) {
  std::size_t count = 0, at = 0;
  for (;;) {
    const auto open = text.find('[', at);
    if (open == std::string_view::npos) return count;
    const auto close = text.find(']', open + 1);
    if (close == std::string_view::npos) return count;
    const std::string_view content = text.substr(open + 1, close - open - 1);
    const bool link = close + 1 < text.size() && text[close + 1] == '(';
    const auto chars = text::to_scalars(content);
    const bool letter = std::any_of(chars.begin(), chars.end(), [](char32_t c) { return text::is_letter(c); });
    if (!link && chars.size() >= 2 && chars.size() <= 80 && letter && content.find('\n') == std::string_view::npos)
      ++count;
    at = close + 1;
  }
}

}  // namespace vireth::command
