// What the Write command asks of Ask and its humour bank: the system locale, its two-letter
// region, and a joke, pun or riddle from the application's joke bank that fits a region and a
// topical subject. The Ask code replaces the locale helpers in place. Safe from any thread.
#pragma once

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/knowledge/tables.h"
#include "core/app/app_handle.h"
#include "text/humour/joke_bank.h"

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

// `joke_from_bank`: the best unseen joke of the label ("joke", "pun" or "riddle") in the
// application's joke bank for the region and the subject; with `retry_without_subject` and
// nothing for the subject, the best one without it. The joke told joins the seen list. None when
// the bank has nothing for the label.
inline std::optional<std::string> joke_from_bank(const app::AppHandle&, std::string_view label,
                                                 const std::optional<std::string>& region,
                                                 const std::optional<std::string>& subject,
                                                 bool retry_without_subject) {
  auto& tables = knowledge::knowledge_tables();
  const auto& bank = tables.humour_bank();
  const auto seen = tables.humour_seen_copy();
  const text::humour::HumourRow* row = text::humour::pick_bank_joke(bank, label, region, subject, seen);
  if (!row && subject && retry_without_subject)
    row = text::humour::pick_bank_joke(bank, label, region, std::nullopt, seen);
  if (!row) return std::nullopt;
  tables.save_humour_seen(row->id);
  return row->text;
}

}  // namespace vireth::answer_card
