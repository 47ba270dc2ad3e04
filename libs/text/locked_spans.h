// Minimal form of the locked spans of AI editing (web addresses, e-mail addresses and numbers
// that must survive a rewrite unchanged, masked by numbered placeholders); the AI-editing
// guards will replace it in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::text {

// One locked span: its placeholder in the masked text and the text it stands for.
struct LockedSpan {
  std::string placeholder;
  std::string text;
};

struct LockedText {
  std::string masked;
  std::vector<LockedSpan> spans;  // in text order, numbered from 1
};

// Masks web addresses, e-mail addresses and stand-alone numbers with placeholders of the given
// form: 0 "[[n]]", 1 "{{n}}", 2 "⟦n⟧", 3 "#n#" (any other value counts as 0). A placeholder
// holds no ASCII letter; replacing each placeholder by its text gives the input back.
LockedText collect_locked_spans(std::string_view text, int form);

}  // namespace vireth::text
