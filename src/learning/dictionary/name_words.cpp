// The dictionary's words for the name re-check (see name_words.h).
#include "learning/dictionary/name_words.h"

#include <algorithm>

#include "learning/dictionary/store.h"
#include "core/history_db/history_db.h"
#include "text/utf8_chars.h"

namespace vireth::dictionary {
namespace {

bool has_uncommon_core_or_none(std::string_view written) {
  bool any = false;
  for (const auto w : split_words(written)) {
    const auto core = trim_to_word(w);
    if (core.empty()) continue;
    any = true;
    if (!is_common_word(core)) return true;
  }
  return !any;
}

bool large_listed(std::string_view core) {
  const auto ascii = ascii_word_form(core);
  return ascii && large_word_set().contains(*ascii);
}

}  // namespace

NameCheckLists name_check_lists(const std::vector<DictionaryEntry>& original) {
  NameCheckLists lists;
  const auto entries = respell_entries(original);
  auto by_use = entries;
  std::stable_sort(by_use.begin(), by_use.end(), [](const DictionaryEntry& a, const DictionaryEntry& b) {
    const auto ua = a.last_applied_at.value_or(0), ub = b.last_applied_at.value_or(0);
    if (ua != ub) return ua > ub;
    return a.created_at > b.created_at;
  });
  for (const auto& entry : by_use) {
    for (auto& form : entry_forms(entry)) {
      if (split_words(form).size() > 1 && all_words_known(form)) continue;
      lists.names.push_back(std::move(form));
    }
  }
  for (const auto& entry : entries) {
    if (!entry.wrong) continue;
    if (is_name_pair(entry.wrong, entry.right)) {
      lists.ordinary_heard.emplace_back(entry.right, *entry.wrong);
    } else if (!heard_is_everyday(entry.wrong, entry.right) && has_uncommon_core_or_none(entry.right)) {
      lists.unusual_heard.emplace_back(entry.right, *entry.wrong);
    }
  }
  return lists;
}

std::expected<NameCheckLists, std::string> read_name_check_lists(const std::filesystem::path& database) {
  auto db = history_db::open_history_db(database);
  if (!db) return std::unexpected(db.error().message);
  auto entries = list_entries(db->get());
  if (!entries) return std::unexpected(entries.error());
  return name_check_lists(*entries);
}

std::vector<std::string> prepare_name_check_names(const std::vector<std::string>& names, std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    std::string joined;
    for (const auto w : split_words(name)) {
      if (!joined.empty()) joined.push_back(' ');
      joined += w;
    }
    const auto chars = text::to_scalars(joined);
    const bool letter = std::any_of(chars.begin(), chars.end(), [](char32_t c) {
      return (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || (c > 0xA9 && text::is_alphabetic(c));
    });
    if (!letter) continue;
    if (out.size() >= limit) break;
    if (std::find(out.begin(), out.end(), joined) != out.end()) continue;
    out.push_back(std::move(joined));
  }
  if (std::find(out.begin(), out.end(), kAssistantName) == out.end()) out.emplace_back(kAssistantName);
  return out;
}

bool name_check_known_word(std::string_view word) {
  if (is_common_word(word)) return true;
  const auto core = trim_to_word(word);
  if (core.empty() || large_listed(core)) return true;
  for (const std::string_view ending : {std::string_view("'s"), std::string_view("\u2019s")}) {
    if (core.size() > ending.size() && core.ends_with(ending) && large_listed(core.substr(0, core.size() - ending.size())))
      return true;
  }
  return false;
}

}  // namespace vireth::dictionary
