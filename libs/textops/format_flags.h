// The four character formats the text layer tracks, in the order bold, italic, underline,
// strikethrough.
#pragma once

#include <array>
#include <cstddef>

namespace vireth::textops {

struct FormatFlags {
  bool bold = false, italic = false, underline = false, strikethrough = false;

  bool any() const { return bold || italic || underline || strikethrough; }
  bool& at(std::size_t i) { return i == 0 ? bold : i == 1 ? italic : i == 2 ? underline : strikethrough; }
  bool at(std::size_t i) const { return i == 0 ? bold : i == 1 ? italic : i == 2 ? underline : strikethrough; }
  FormatFlags operator|(const FormatFlags& o) const {
    return {bold || o.bold, italic || o.italic, underline || o.underline, strikethrough || o.strikethrough};
  }
  FormatFlags operator&(const FormatFlags& o) const {
    return {bold && o.bold, italic && o.italic, underline && o.underline, strikethrough && o.strikethrough};
  }
  bool operator==(const FormatFlags&) const = default;
};

inline constexpr FormatFlags kAllFormats{true, true, true, true};

}  // namespace vireth::textops
