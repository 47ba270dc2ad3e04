// Smallest form of what the Write command asks of Ask and its humour bank: the system locale,
// its two-letter region, and a joke, pun or riddle from a short bank that fits a region and a
// topical subject. The Ask code and the humour bank replace this file in place. Safe from any
// thread.
#pragma once

#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"

namespace vireth::answer_card {

// `system_locale`: LC_ALL, else LC_MESSAGES, else LANG, read once; none when all are unset or
// name the plain "C"/"POSIX" locale.
inline const std::optional<std::string>& system_locale() {
  static const std::optional<std::string> locale = []() -> std::optional<std::string> {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (!value || !*value) continue;
      const std::string_view v = value;
      if (v == "C" || v == "POSIX" || v.starts_with("C.")) return std::nullopt;
      return std::string(v);
    }
    return std::nullopt;
  }();
  return locale;
}

// `locale_region`: the part of the locale after its first "_" or "-", up to the next one, when it
// is exactly two ASCII letters, upper-cased ("en_gb" → "GB"); none otherwise.
inline std::optional<std::string> locale_region(const std::optional<std::string>& locale = system_locale()) {
  if (!locale) return std::nullopt;
  const auto start = locale->find_first_of("_-");
  if (start == std::string::npos) return std::nullopt;
  const auto end = locale->find_first_of("_-.@", start + 1);
  std::string region = locale->substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  if (region.size() != 2) return std::nullopt;
  for (char& c : region) {
    if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) > 127) return std::nullopt;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return region;
}

struct BankEntry {
  std::string_view label;    // "joke", "pun" or "riddle"
  std::string_view region;   // a region key, or empty for every region
  std::string_view subject;  // a topical subject, or empty
  std::string_view text;
};

inline constexpr std::array<BankEntry, 5> kHumourBank = {{
    {"joke", "", "", "Why don't skeletons fight each other?\nThey don't have the guts."},
    {"joke", "", "meetings", "I love meetings that could have been an email.\nSaid nobody, ever."},
    {"joke", "ng", "power cuts", "NEPA took the light again.\nMy phone charger now works part-time."},
    {"pun", "", "", "I used to be a banker, but I lost interest."},
    {"riddle", "", "", "What has keys but can't open locks?\n\nAnswer: A piano."},
}};

// `joke_from_bank`: the first bank entry of the label that fits the region (or any region) and
// the subject; with `retry_without_subject` and nothing fitting the subject, the first that fits
// without it. None when the bank has nothing for the label.
inline std::optional<std::string> joke_from_bank(const app::AppHandle&, std::string_view label,
                                                 const std::optional<std::string>& region,
                                                 const std::optional<std::string>& subject,
                                                 bool retry_without_subject) {
  auto find = [&](const std::optional<std::string>& wanted) -> std::optional<std::string> {
    for (const auto& e : kHumourBank) {
      if (e.label != label) continue;
      if (!e.region.empty() && (!region || *region != e.region)) continue;
      if (wanted ? e.subject != *wanted : !e.subject.empty()) continue;
      return std::string(e.text);
    }
    return std::nullopt;
  };
  if (auto found = find(subject)) return found;
  if (subject && retry_without_subject) return find(std::nullopt);
  return std::nullopt;
}

}  // namespace vireth::answer_card
