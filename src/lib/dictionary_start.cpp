// The personal dictionary's start-up steps and the custom-words command (see dictionary_start.h).
#include "lib/dictionary_start.h"

#include <algorithm>
#include <memory>

#include "dictionary/store.h"
#include "history_db/history_db.h"
#include "lib/app.h"
#include "logging/log.h"
#include "name_check/name_list.h"

namespace vireth::shell {
namespace {

constexpr std::string_view kDictionaryTarget = dictionary::kLogTarget;

// The words that could not be stored; all of them when the database cannot be opened.
std::vector<std::string> mirror_into(const std::filesystem::path& database, const std::vector<std::string>& words,
                                     std::size_t& inserted) {
  inserted = 0;
  auto db = history_db::open_history_db(database);
  if (!db) {
    VIRETH_WARN(kDictionaryTarget, "Personal dictionary: custom words not moved ({})", db.error().message);
    return words;
  }
  std::vector<std::string> failed;
  inserted = dictionary::mirror_custom_words(db->get(), words, [&](const std::string& word, const std::string& error) {
    VIRETH_WARN(kDictionaryTarget, "Personal dictionary: a custom word was not moved ({})", error);
    failed.push_back(word);
  });
  return failed;
}

}  // namespace

void move_custom_words_at_start(settings::SettingsStore& store, const std::filesystem::path& database) {
  const auto settings = store.get_settings();
  if (!settings || settings->custom_words.empty()) return;
  std::size_t inserted = 0;
  auto kept = mirror_into(database, settings->custom_words, inserted);
  // The words not stored stay in the list, so that the next start tries them again.
  (void)store.update_settings([&](settings::AppSettings& s) {
    s.custom_words = std::move(kept);
    return true;
  });
  VIRETH_INFO(kDictionaryTarget, "Personal dictionary: moved {} custom word(s) from the old list", inserted);
}

void tag_heard_forms_at_start(const std::filesystem::path& database, std::string_view model_id) {
  if (model_id.empty()) return;  // no model selected yet: the pairs wait for the next start's
  auto db = history_db::open_history_db(database);
  if (!db) {
    VIRETH_DEBUG(kDictionaryTarget, "Dictionary: heard forms not tagged ({})", db.error().message);
    return;
  }
  const auto tagged = dictionary::tag_heard_forms(db->get(), model_id);
  if (!tagged) {
    VIRETH_DEBUG(kDictionaryTarget, "Dictionary: heard forms not tagged ({})", tagged.error());
    return;
  }
  if (*tagged >= 1) VIRETH_INFO(kLogTarget, "Dictionary: {} heard form(s) tagged with the speech model in use", *tagged);
}

void tag_heard_model(const std::filesystem::path& database, dictionary::DictionaryManager& manager) {
  auto list = std::make_shared<name_check::NameList>();
  if (auto loaded = dictionary::load_dictionary(database, manager); !loaded) {
    VIRETH_WARN(kDictionaryTarget, "Personal dictionary unavailable for the name re-check: {}", loaded.error());
  } else {
    const auto index = manager.index();
    std::vector<std::string> seen;
    for (auto it = index->entries.rbegin(); it != index->entries.rend(); ++it) {
      if (it->written.empty() || std::find(seen.begin(), seen.end(), it->written) != seen.end()) continue;
      seen.push_back(it->written);
      list->entries.push_back(name_check::make_name_entry(it->written));
    }
  }
  name_check::set_name_list(std::move(list));
}

void add_custom_words(const std::filesystem::path& database, dictionary::DictionaryManager& manager,
                      const std::vector<std::string>& words) {
  std::size_t inserted = 0;
  (void)mirror_into(database, words, inserted);
  tag_heard_model(database, manager);
}

}  // namespace vireth::shell
