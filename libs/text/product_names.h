// Mis-heard names of outside products (AI tools, payment apps, social apps): "cloud code" for
// Claude Code, "money point" for Moniepoint. A heard form is written as the product's name only
// when the rest of the text shows the product is meant, and never when it shows the ordinary
// word is meant. Pure function over constant tables; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

enum class NameCategory : std::uint8_t { AiTool, Payments, SocialApp };

// One name written in place of heard words.
struct NameFix {
  std::string heard;  // the heard words as matched, lower case, single spaces
  std::string name;   // the product name written in their place
  friend bool operator==(const NameFix&, const NameFix&) = default;
};

struct NameFolding {
  std::string text;            // the rewritten text
  std::vector<NameFix> fixes;  // the fixes applied, in text order
};

// Rewrites the mis-heard product names that the text shows are meant. Nothing when no name was
// written in (so the text is unchanged).
std::optional<NameFolding> phonetic_fold_topics(std::string_view text);

}  // namespace vireth::text
