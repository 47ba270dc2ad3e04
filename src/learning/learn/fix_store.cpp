// Saving and undoing a word fix (see fix_store.h).
#include "learning/learn/fix_store.h"

#include <algorithm>

#include "core/history_db/history_db.h"
#include "core/logging/log.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::learn {
namespace {

using dictionary::DictionaryEntry;
using dictionary::trim_to_word;


std::expected<std::vector<DictionaryEntry>, std::string> read_entries(const std::filesystem::path& path) {
  auto db = history_db::open_history_db(path);
  if (!db) return std::unexpected(db.error().message);
  return dictionary::list_entries(db->get());
}

bool known_core(std::string_view word) {
  const auto core = trim_to_word(word);
  return !core.empty() && dictionary::is_common_word(core);
}

// Written forms of two or three words with a word that is not known, each once (ASCII case ignored).
std::vector<std::vector<std::string>> stored_names(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> seen;
  std::vector<std::vector<std::string>> names;
  for (const auto& e : entries) {
    const auto words = dictionary::split_words(e.right);
    if (words.size() < 2 || words.size() > 3) continue;
    if (std::all_of(words.begin(), words.end(), known_core)) continue;
    if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return text::ascii_iequals(s, e.right); })) continue;
    seen.push_back(e.right);
    names.emplace_back(words.begin(), words.end());
  }
  return names;
}

std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (i == from ? "" : " ") + words[i];
  return out;
}

std::string lower_core(std::string_view word) { return text::lowercase_full(trim_to_word(word)); }

// The heard and written forms of the fix and whether the heard stretch begins the heard text.
struct Narrowed {
  std::string heard;
  std::string written;
  bool at_start = true;
};

Narrowed narrow(std::string_view heard_text, std::string_view written_text, const std::vector<DictionaryEntry>& entries) {
  const Narrowed as_given{std::string(heard_text), std::string(written_text), true};
  const auto hv = dictionary::split_words(heard_text);
  const auto wv = dictionary::split_words(written_text);
  std::vector<std::string> hw(hv.begin(), hv.end()), ww(wv.begin(), wv.end());
  std::size_t front = 0, back = 0;
  if (hw.size() >= 2 && ww.size() >= 2) {
    while (hw.size() - front > 1 && ww.size() - front > 1 && trim_to_word(hw[front]) == trim_to_word(ww[front]) &&
           known_core(hw[front]))
      ++front;
    while (hw.size() - front - back > 1 && ww.size() - front - back > 1 &&
           trim_to_word(hw[hw.size() - 1 - back]) == trim_to_word(ww[ww.size() - 1 - back]) &&
           known_core(hw[hw.size() - 1 - back]))
      ++back;
  }
  if (front == 0 && back == 0) return as_given;
  std::size_t hs = front, he = hw.size() - back, ws = front, we = ww.size() - back;

  for (const auto& name : stored_names(entries)) {
    const std::size_t k = name.size();
    if (ww.size() < k) continue;
    for (std::size_t p = 0; p + k <= ww.size(); ++p) {
      bool same = true;
      for (std::size_t q = 0; q < k && same; ++q) same = lower_core(ww[p + q]) == lower_core(name[q]);
      if (!same || p >= we || p + k <= ws) continue;
      const std::size_t grow_start = ws - std::min(ws, p), grow_end = std::max(we, p + k) - we;
      ws -= grow_start;
      we += grow_end;
      for (std::size_t q = 0; q < k; ++q) ww[p + q] = name[q];
      hs -= std::min(hs, grow_start);
      he = std::min(hw.size(), he + grow_end);
    }
  }

  if (he - hs == 1 && known_core(hw[hs])) {
    const auto worth = [&](const std::string& w) { return !known_core(w) || text::char_count(trim_to_word(w)) >= 4; };
    if (he < hw.size() && worth(hw[he])) {
      ++he;
      we = std::min(ww.size(), we + 1);
    } else if (hs > 0 && worth(hw[hs - 1])) {
      --hs;
      ws -= std::min<std::size_t>(ws, 1);
    } else {
      return as_given;
    }
  }
  return Narrowed{joined(hw, hs, he), joined(ww, ws, we), hs == 0};
}

}  // namespace

std::vector<std::int64_t> find_opposite_entries(const std::vector<DictionaryEntry>& entries, std::string_view heard,
                                                std::string_view written) {
  const std::string fh = dictionary::fold_dictionary_text(heard), fw = dictionary::fold_dictionary_text(written);
  std::vector<std::int64_t> ids;
  for (const auto& e : entries)
    if (e.wrong && dictionary::fold_dictionary_text(*e.wrong) == fw && dictionary::fold_dictionary_text(e.right) == fh)
      ids.push_back(e.id);
  return ids;
}

std::expected<FixSaved, std::string> FixStore::store_word_fix(std::string_view heard, std::string_view written,
                                                              bool sentence_start, dictionary::EntrySource source) {
  std::lock_guard lock(mutex_);
  auto before = read_entries(dict_.database());
  if (!before) return std::unexpected(before.error());
  const Narrowed fix = narrow(heard, written, *before);
  const bool strict = sentence_start && fix.at_start;
  auto checked = dictionary::validate_entry(fix.heard, fix.written, strict);
  if (const auto* error = std::get_if<dictionary::EntryError>(&checked))
    return std::unexpected(std::string(dictionary::entry_error_text(*error)));
  const auto& valid = std::get<dictionary::ValidEntry>(checked);

  auto entries = read_entries(dict_.database());
  if (!entries) return std::unexpected(entries.error());
  FixSaved saved;
  saved.word = valid.written;
  if (!valid.heard) {
    saved.created = std::none_of(entries->begin(), entries->end(),
                                 [&](const DictionaryEntry& e) { return !e.wrong && e.right == valid.written; });
  } else {
    const auto same = std::find_if(entries->begin(), entries->end(), [&](const DictionaryEntry& e) { return e.wrong == valid.heard; });
    saved.created = same == entries->end();
    if (!saved.created && same->right != valid.written) saved.previous_word = same->right;
    for (const auto id : find_opposite_entries(*entries, *valid.heard, valid.written)) {
      if (auto removed = dict_.remove_entry(id); !removed) return std::unexpected(removed.error());
      VIRETH_INFO(kDictionaryCommandsTarget, "Learn from my edits: an opposite entry was replaced by the new fix");
    }
  }

  const FixSettings settings = settings_ ? settings_() : FixSettings{};
  auto id = dict_.add_entry(valid.heard, valid.written, settings.language, source, strict);
  if (!id) return std::unexpected(id.error());
  saved.dictionary_id = *id;

  // Without a selected model nothing is tagged (an empty id names no model).
  if (!settings.model.empty()) {
    if (auto tag = dict_.tag_entry_model(*id, settings.model); !tag)
      VIRETH_DEBUG(dictionary::kLogTarget, "Dictionary: heard form not tagged ({})", tag.error());
  }

  if (auto after = read_entries(dict_.database())) {
    const auto it = std::find_if(after->begin(), after->end(), [&](const DictionaryEntry& e) { return e.id == *id; });
    saved.editor_only = it != after->end() && dictionary::heard_is_everyday(it->wrong, it->right) &&
                        !dictionary::is_name_pair(it->wrong, it->right);
  }
  (void)events_.emit(dictionary::kChangedEvent, nullptr);
  return saved;
}

std::expected<void, std::string> FixStore::undo_saved_fix(const FixSaved& saved) {
  std::lock_guard lock(mutex_);
  if (saved.created) {
    if (auto removed = dict_.remove_entry(saved.dictionary_id); !removed) return std::unexpected(removed.error());
  } else if (saved.previous_word) {
    auto entries = read_entries(dict_.database());
    if (!entries) return std::unexpected(entries.error());
    const auto it = std::find_if(entries->begin(), entries->end(),
                                 [&](const DictionaryEntry& e) { return e.id == saved.dictionary_id; });
    if (it != entries->end())
      if (auto updated = dict_.update_entry(it->id, it->wrong, *saved.previous_word); !updated)
        return std::unexpected(updated.error());
  }
  (void)events_.emit(dictionary::kChangedEvent, nullptr);
  return {};
}

}  // namespace vireth::learn
