// The personal dictionary's start-up steps and the custom-words command (see dictionary_start.h).
#include "shell/program/dictionary_start.h"

#include <memory>

#include "learning/dictionary/name_words.h"
#include "shell/program/app.h"
#include "core/logging/log.h"
#include "transcription/name_check/name_list.h"

namespace vireth::shell {
namespace {

constexpr std::string_view kDictionaryTarget = dictionary::kLogTarget;

}  // namespace

void move_custom_words_at_start(settings::SettingsStore& store, dictionary::DictionaryManager& manager) {
  const auto settings = store.get_settings();
  if (!settings || settings->custom_words.empty()) return;
  std::vector<std::string> kept;
  const auto moved = manager.move_custom_words(settings->custom_words, &kept);
  // The words the database could not store stay in the list, so that the next start tries them again.
  (void)store.update_settings([&](settings::AppSettings& s) {
    s.custom_words = std::move(kept);
    return true;
  });
  VIRETH_INFO(kDictionaryTarget, "Personal dictionary: moved {} custom word(s) from the old list", moved);
}

void tag_heard_forms_at_start(dictionary::DictionaryManager& manager, std::string_view model_id) {
  if (model_id.empty()) return;  // no model selected yet: the pairs wait for the next start's
  const auto tagged = manager.tag_heard_forms(model_id);
  if (!tagged) {
    VIRETH_DEBUG(kDictionaryTarget, "Dictionary: heard forms not tagged ({})", tagged.error());
    return;
  }
  if (*tagged >= 1) VIRETH_INFO(kLogTarget, "Dictionary: {} heard form(s) tagged with the speech model in use", *tagged);
}

void refresh_name_check_words(const std::filesystem::path& database) {
  dictionary::NameCheckLists lists;
  if (auto read = dictionary::read_name_check_lists(database); !read) {
    VIRETH_WARN(kDictionaryTarget, "Personal dictionary unavailable for the name re-check: {}", read.error());
  } else {
    lists = std::move(*read);
  }
  auto list = std::make_shared<name_check::NameList>();
  for (const auto& name : dictionary::prepare_name_check_names(lists.names, dictionary::kNameLimit))
    list->entries.push_back(name_check::make_name_entry(name));
  list->ordinary_heard = std::move(lists.ordinary_heard);
  list->unusual_heard = std::move(lists.unusual_heard);
  name_check::set_name_list(std::move(list));
}

void add_custom_words(dictionary::DictionaryManager& manager, const std::vector<std::string>& words) {
  (void)manager.move_custom_words(words);
}

}  // namespace vireth::shell
