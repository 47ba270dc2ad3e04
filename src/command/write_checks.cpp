#include "command/write_checks.h"

#include <array>

#include "text/email_parts.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

constexpr std::array<std::string_view, 4> kNamePlaceholders = {"[your name]", "[name]", "[my name]", "[first name]"};

}  // namespace

std::expected<EditorTarget, OutcomeCode> check_editor_available(AiEditServices& services) {
  auto editor = services.prepare_editor();
  if (!editor) return std::unexpected(readiness_outcome(editor.error()));
  return std::move(*editor);
}

std::string fill_name_placeholders(std::string_view text, const std::optional<std::string>& first_name) {
  const std::string lower = text::lowercase_full(text);
  if (lower.size() != text.size()) return std::string(text);  // byte offsets would not correspond
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (std::string_view placeholder : kNamePlaceholders) {
      if (std::string_view(lower).substr(i, placeholder.size()) != placeholder) continue;
      if (first_name)
        out += *first_name;
      else
        while (!out.empty() && out.back() == ' ') out.pop_back();
      i += placeholder.size();
      replaced = true;
      break;
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::size_t count_placeholders(std::string_view text) {
  std::size_t count = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = text.find('[', from);
    if (open == std::string_view::npos) return count;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) return count;
    count += text::has_placeholder(text.substr(open, close - open + 1)) ? 1 : 0;
    from = close + 1;
  }
}

}  // namespace vireth::command
