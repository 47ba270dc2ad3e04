// The request language.
#include "text/talk/language.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "text/shape/matching.h"
#include "text/talk/language_table.h"
#include "text/utf8_chars.h"

namespace vireth::text::talk {
namespace {

bool in_range(char32_t c, char32_t from, char32_t to) { return c >= from && c <= to; }

// The writing-system code of one letter, or empty.
std::string_view script_code(char32_t c) {
  if (in_range(c, 0x0600, 0x06FF) || in_range(c, 0x0750, 0x077F) || in_range(c, 0x08A0, 0x08FF) ||
      in_range(c, 0xFB50, 0xFDFF) || in_range(c, 0xFE70, 0xFEFF)) {
    return "ar";
  }
  static constexpr std::array<std::string_view, 9> kIndic = {"hi", "bn", "pa", "gu", "", "ta", "te", "kn", "ml"};
  if (in_range(c, 0x0900, 0x0DFF)) {
    const std::size_t block = (c - 0x0900) / 0x80;
    return block < kIndic.size() ? kIndic[block] : std::string_view();
  }
  if (in_range(c, 0x0E00, 0x0E7F)) return "th";
  if (in_range(c, 0x0590, 0x05FF)) return "he";
  if (in_range(c, 0x1200, 0x139F) || in_range(c, 0x2D80, 0x2DDF)) return "am";
  if (in_range(c, 0x3040, 0x30FF)) return "ja";
  if (in_range(c, 0x3400, 0x4DBF) || in_range(c, 0x4E00, 0x9FFF)) return "zh";
  if (in_range(c, 0xAC00, 0xD7AF) || in_range(c, 0x1100, 0x11FF) || in_range(c, 0x3130, 0x318F)) return "ko";
  if (in_range(c, 0x0400, 0x04FF)) return "ru";
  if (in_range(c, 0x0370, 0x03FF)) return "el";
  if (in_range(c, 0x10A0, 0x10FF)) return "ka";
  if (in_range(c, 0x0530, 0x058F)) return "hy";
  return {};
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// The code the writing system gives, or empty.
std::string_view writing_system_code(std::string_view text) {
  struct Count {
    std::string_view code;
    std::size_t letters;
  };
  std::vector<Count> counts;  // in the order each code is first seen
  std::size_t letters = 0;
  bool urdu = false, persian = false, ukrainian = false, kana = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedChar d = decode_char(text, pos);
    pos += d.len;
    const char32_t c = d.ch;
    const bool ascii_letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (!ascii_letter && !(c > 0xA9 && is_alphabetic(c))) continue;
    ++letters;
    const std::string_view code = script_code(c);
    if (code.empty()) continue;
    urdu = urdu || one_of(c, U"\u0679\u0688\u0691\u06BA\u06C1\u06D2");
    persian = persian || one_of(c, U"\u067E\u0686\u0698\u06AF");
    ukrainian = ukrainian || one_of(c, U"\u0454\u0456\u0457\u0490\u0491\u0404\u0406\u0407");
    kana = kana || code == "ja";
    const auto it = std::find_if(counts.begin(), counts.end(), [&](const Count& n) { return n.code == code; });
    if (it == counts.end()) {
      counts.push_back({code, 1});
    } else {
      ++it->letters;
    }
  }
  if (kana) {
    const auto zh = std::find_if(counts.begin(), counts.end(), [](const Count& n) { return n.code == "zh"; });
    if (zh != counts.end()) {
      const std::size_t kanji = zh->letters;
      counts.erase(zh);
      for (Count& n : counts) {
        if (n.code == "ja") n.letters += kanji;
      }
    }
  }
  const Count* best = nullptr;
  for (const Count& n : counts) {
    if (best == nullptr || n.letters >= best->letters) best = &n;
  }
  if (best == nullptr || best->letters < 2 || best->letters * 10 < letters * 3) return {};
  if (best->code == "ar") return urdu ? "ur" : persian ? "fa" : "ar";
  if (best->code == "ru" && ukrainian) return "uk";
  return best->code;
}

// The code the language-specific diacritics give, or empty.
std::string_view diacritics_code(std::string_view text) {
  const std::u32string lowered = to_scalars(lowercase_full(text));
  struct Set {
    std::u32string_view letters;
    std::string_view code;
  };
  static constexpr std::array<Set, 4> kSets = {{{U"\u0103\u0111\u01A1\u01B0", "vi"},
                                                {U"\u1E45\u1ECB\u1EE5", "ig"},
                                                {U"\u1E63\u1EB9\u1ECD", "yo"},
                                                {U"\u0199\u01B4\u0253\u0257", "ha"}}};
  for (const Set& set : kSets) {
    if (lowered.find_first_of(set.letters) != std::u32string::npos) return set.code;
  }
  return {};
}

constexpr std::array<std::string_view, 6> kStrongPidgin = {"i go take", "wetin", "comot", "dey", "wey", "una"};
constexpr std::array<std::string_view, 7> kWeakPidgin = {"na", "sabi", "shey", "wan", "don", "dem", "abi"};

bool found_any(const std::vector<std::string_view>& found, std::span<const std::string_view> markers) {
  return std::any_of(found.begin(), found.end(),
                     [&](std::string_view m) { return std::find(markers.begin(), markers.end(), m) != markers.end(); });
}

// The code the marker-word counts give, or empty.
std::string_view marker_code(std::string_view text) {
  const std::string folded = shape::fold_hyphens_for_match(text);
  const std::vector<std::string_view> words = shape::split_words(folded);
  const std::size_t english = static_cast<std::size_t>(std::count_if(words.begin(), words.end(), [](std::string_view w) {
    return std::find(std::begin(kLangEnglishWords), std::end(kLangEnglishWords), w) != std::end(kLangEnglishWords);
  }));
  std::string_view best;
  std::size_t best_found = 0, best_hits = 0;
  for (const LanguageRow& row : kLanguageRows) {
    if (row.markers.empty()) continue;
    std::size_t hits = 0;
    std::vector<std::string_view> found;
    for (const std::string_view w : words) {
      const auto m = std::find(row.markers.begin(), row.markers.end(), w);
      if (m == row.markers.end()) continue;
      ++hits;
      if (std::find(found.begin(), found.end(), *m) == found.end()) found.push_back(*m);
    }
    for (const std::string_view m : row.markers) {
      if (m.find(' ') == std::string_view::npos) continue;
      if (folded.find(" " + std::string(m) + " ") != std::string::npos) {
        ++hits;
        found.push_back(m);
      }
    }
    bool accepted = found.size() >= 2 && hits > english;
    if (row.code == "pcm") {
      if (found.empty()) {
        accepted = false;
      } else if (found_any(found, kStrongPidgin)) {
        accepted = true;
      } else if (found.size() == 1) {
        accepted = false;
      } else if (found_any(found, kWeakPidgin)) {
        accepted = true;
      }
    }
    if (!accepted) continue;
    if (best.empty() || found.size() > best_found || (found.size() == best_found && hits > best_hits)) {
      best = row.code;
      best_found = found.size();
      best_hits = hits;
    }
  }
  return best;
}

}  // namespace

std::optional<RequestLanguage> detect_request_language(std::string_view text) {
  std::string_view code;
  if (!text.empty()) code = writing_system_code(text);
  if (code.empty()) code = diacritics_code(text);
  if (code.empty()) code = marker_code(text);
  if (code.empty() || code == "en") return std::nullopt;
  for (const LanguageRow& row : kLanguageRows) {
    if (row.code == code) return RequestLanguage{row.code, row.english_name};
  }
  return std::nullopt;
}

bool mentions_other_language_word(std::string_view text) {
  const std::string folded = shape::fold_hyphens_for_match(text);
  for (const LanguageRow& row : kLanguageRows) {
    if (row.code == "en") continue;
    for (const std::string_view m : row.markers) {
      if (folded.find(" " + std::string(m) + " ") != std::string::npos) return true;
    }
  }
  return false;
}

std::span<const std::string_view> language_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const LanguageRow& row : kLanguageRows) out.insert(out.end(), row.names.begin(), row.names.end());
    return out;
  }();
  return names;
}

}  // namespace vireth::text::talk
