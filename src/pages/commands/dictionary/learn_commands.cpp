// The Fix panel's and the learning's commands (see learn_commands.h).
#include "pages/commands/dictionary/learn_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/bridge/arguments.h"
#include "core/bridge/stand_in.h"
#include "learning/dictionary/records.h"
#include "learning/dictionary/sql.h"
#include "learning/dictionary/store.h"
#include "learning/dictionary/words.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"
#include "history/history_manager/history_manager.h"
#include "text/utf8_chars.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using LearnValue = wire::Result<OrderedJson>;
using dictionary::sql::Statement;

constexpr std::string_view kReadChanges = "SELECT dictionary_changes FROM transcription_history WHERE id = ?1";

OrderedJson fix_saved_json(const learn::FixSaved& s) {
  return OrderedJson{{"dictionary_id", s.dictionary_id}, {"word", s.word}, {"editor_only", s.editor_only},
                     {"created", s.created}, {"previous_word", dictionary::nullable_json(s.previous_word)}};
}

// An object with the five keys or an array of the five values; previous_word may be missing or null.
std::expected<learn::FixSaved, std::string> fix_saved_from_json(const OrderedJson& j) {
  try {
    learn::FixSaved s;
    if (j.is_array()) {
      if (j.size() < 4 || j.size() > 5) return std::unexpected("expected 5 values");
      s.dictionary_id = j[0].get<std::int64_t>();
      s.word = j[1].get<std::string>();
      s.editor_only = j[2].get<bool>();
      s.created = j[3].get<bool>();
      if (j.size() == 5 && !j[4].is_null()) s.previous_word = j[4].get<std::string>();
      return s;
    }
    if (!j.is_object()) return std::unexpected("expected an object");
    s.dictionary_id = j.at("dictionary_id").get<std::int64_t>();
    s.word = j.at("word").get<std::string>();
    s.editor_only = j.at("editor_only").get<bool>();
    s.created = j.at("created").get<bool>();
    if (const auto it = j.find("previous_word"); it != j.end() && !it->is_null()) s.previous_word = it->get<std::string>();
    return s;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<dictionary::AppliedChange, std::string> change_from_json(const nlohmann::json& j) {
  try {
    return dictionary::AppliedChange{j.at("entry_id").get<std::int64_t>(), j.at("heard").get<std::string>(),
                                     j.at("wrote").get<std::string>(), j.at("fuzzy").get<bool>()};
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The stored changes of a dictation; anything unreadable gives none.
std::vector<dictionary::AppliedChange> stored_changes(const std::filesystem::path& db_path, std::int64_t id) {
  auto db = history_db::open_history_db(db_path);
  if (!db) return {};
  auto s = Statement::prepare(db->get(), kReadChanges);
  if (!s || s->bind(1, id).step() != SQLITE_ROW) return {};
  const auto text = s->text("dictionary_changes");
  if (!text) return {};
  const auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<dictionary::AppliedChange> out;
  for (const auto& item : parsed) {
    auto change = change_from_json(item);
    if (!change) return {};
    out.push_back(std::move(*change));
  }
  return out;
}

// The text a dictation delivered when no AI editor rewrote it. History keeps the words as heard;
// the dictionary's changes, recorded in text order, are put back in, each at the first whole-word
// place of its heard words after the change before it (a heard text no longer found is left out),
// so that the panel finds the words the dictionary wrote where it marks them.
std::string delivered_text(std::string text, const std::vector<dictionary::AppliedChange>& changes) {
  const auto word_char_at = [&](std::size_t pos) {
    return dictionary::is_dictionary_word_char(text::decode_char(text, pos).ch);
  };
  std::size_t from = 0;
  for (const auto& change : changes) {
    if (change.heard.empty()) continue;
    for (auto at = text.find(change.heard, from); at != std::string::npos; at = text.find(change.heard, at + 1)) {
      const auto end = at + change.heard.size();
      if ((at > 0 && word_char_at(text::previous_char_start(text, at))) || (end < text.size() && word_char_at(end))) continue;
      text.replace(at, change.heard.size(), change.wrote);
      from = at + change.wrote.size();
      break;
    }
  }
  return text;
}

void learn_changed(LearnCommandContext& c) { (void)c.events.emit(dictionary::kChangedEvent, OrderedJson(nullptr)); }

#define LEARN_COMMAND(name, declared) VIRETH_DECLARED_COMMAND(name, declared, LearnCommandContext, "learn")

LearnValue get_fix_panel_body(LearnCommandContext& c, const Arguments& a) {
  const auto id = *a.value<std::int64_t>("entryId");
  auto row = history::read_history_entry(c.history_db, id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return OrderedJson(nullptr);
  const auto& entry = **row;
  const bool edited = entry.post_processed_text && !text::is_blank(*entry.post_processed_text);
  const auto stored = stored_changes(c.history_db, id);
  OrderedJson changes = OrderedJson::array();
  for (const auto& change : stored) changes.push_back(dictionary::change_json(change));
  return OrderedJson{{"text", edited ? *entry.post_processed_text : delivered_text(entry.transcription_text, stored)},
                     {"changes", changes}};
}

LearnValue save_word_fix_body(LearnCommandContext& c, const Arguments& a) {
  const auto entry_id = *a.optional<std::int64_t>("entryId");
  const auto heard = *a.value<std::string>("heard");
  const auto right = *a.value<std::string>("right");
  const bool sentence_start = *a.value<bool>("sentenceStart");
  const auto before = *a.optional<std::string>("before");
  const auto after = *a.optional<std::string>("after");
  const auto options = c.outcomes.learn_match_context();
  const auto heard_words = dictionary::split_words(heard);
  const auto right_words = dictionary::split_words(right);
  const auto diff = learn::derive_word_fixes(join_context_words(before, heard_words, after),
                                             join_context_words(before, right_words, after));
  std::string heard_form = heard, written_form = right;
  if (const auto* change = std::get_if<learn::Changed>(&diff); change && change->places.size() == 1) {
    const auto& place = change->places.front();
    std::tie(heard_form, written_form) =
        learn::widen_with_neighbour(place.typed, place.edited, place.before, place.after, options.known_sets);
  }
  const bool start = sentence_start && !heard_words.empty() && heard_form.starts_with(heard_words.front());
  auto saved = c.store.store_word_fix(heard_form, written_form, start, dictionary::EntrySource::fix);
  if (!saved) return std::unexpected(saved.error());
  if (entry_id) {
    if (auto marked = learn::set_dictation_checked(c.history_db, *entry_id, std::nullopt, true); !marked)
      VIRETH_WARN(learn::kDictionaryCommandsTarget, "Fix panel: could not mark entry {} edited: {}", *entry_id, marked.error());
  }
  return fix_saved_json(*saved);
}

LearnValue undo_word_fix_body(LearnCommandContext& c, const Arguments& a) {
  const auto member = a.call().arguments.find("saved");
  auto saved = fix_saved_from_json(*member);
  if (!saved) return std::unexpected(invalid_args("saved", a.command(), saved.error()));
  if (auto undone = c.store.undo_saved_fix(*saved); !undone) return std::unexpected(undone.error());
  return OrderedJson(nullptr);
}

LearnValue undo_last_learned_body(LearnCommandContext& c, const Arguments&) {
  auto fixes = c.outcomes.take_last_proof_fixes();
  for (auto it = fixes.rbegin(); it != fixes.rend(); ++it)
    if (auto undone = c.store.undo_saved_fix(*it); !undone) return std::unexpected(undone.error());
  if (!(c.dictation_owns_overlay && c.dictation_owns_overlay()) && c.hide_overlay) c.hide_overlay();
  return OrderedJson(nullptr);
}

LearnValue dont_change_word_body(LearnCommandContext& c, const Arguments& a) {
  const auto member = a.call().arguments.find("change");
  auto change = change_from_json(nlohmann::json(*member));
  if (!change) return std::unexpected(invalid_args("change", a.command(), change.error()));
  auto& dict = c.store.dictionary();
  if (!change->fuzzy) {
    if (auto removed = dict.remove_entry(change->entry_id); !removed) return std::unexpected(removed.error());
    learn_changed(c);
    return OrderedJson(nullptr);
  }
  auto db = history_db::open_history_db(c.history_db);
  if (!db) return std::unexpected(db.error().message);
  const auto folded = dictionary::fold_dictionary_text(change->heard);
  if (auto done = dictionary::add_never_row(db->get(), change->entry_id, folded, dictionary::unix_now()); !done)
    return std::unexpected(done.error());
  db->reset();
  dict.invalidate_dictionary();
  learn_changed(c);
  return OrderedJson(nullptr);
}

LearnValue get_zero_edit_stats_body(LearnCommandContext& c, const Arguments&) {
  auto stats = learn::zero_edit_stats(c.history_db, dictionary::unix_now());
  if (!stats) return std::unexpected(stats.error());
  if (!*stats) return OrderedJson(nullptr);
  return OrderedJson{{"clean", (*stats)->clean}, {"checked", (*stats)->checked}, {"percent", (*stats)->percent}};
}

LearnValue get_your_vireth_body(LearnCommandContext& c, const Arguments&) {
  auto db = history_db::open_history_db(c.store.dictionary().database());
  if (!db) return std::unexpected(db.error().message);
  auto entries = dictionary::list_entries(db->get());
  if (!entries) return std::unexpected(entries.error());
  db->reset();
  const auto now = dictionary::unix_now();
  auto current = learn::zero_edit_counts(c.history_db, now - learn::kZeroEditWindow, std::numeric_limits<std::int64_t>::max());
  if (!current) return std::unexpected(current.error());
  auto earlier = learn::zero_edit_counts(c.history_db, now - 2 * learn::kZeroEditWindow, now - learn::kZeroEditWindow);
  if (!earlier) return std::unexpected(earlier.error());
  auto respelled = dictionary::respell_entries(*entries);
  std::stable_sort(respelled.begin(), respelled.end(), [](const auto& x, const auto& y) {
    return x.created_at != y.created_at ? x.created_at > y.created_at : x.id > y.id;
  });
  std::vector<std::string> forms;
  for (const auto& e : respelled)
    if (std::find(forms.begin(), forms.end(), e.right) == forms.end()) forms.push_back(e.right);
  const auto [clean, checked] = *current;
  const auto [earlier_clean, earlier_checked] = *earlier;
  OrderedJson latest = OrderedJson::array();
  for (std::size_t i = 0; i < std::min<std::size_t>(3, forms.size()); ++i) latest.push_back(forms[i]);
  return OrderedJson{{"words", static_cast<std::int64_t>(forms.size())},
                     {"latest", latest},
                     {"checked", checked},
                     {"clean", clean},
                     {"percent", checked >= learn::kZeroEditMinimum ? OrderedJson(learn::zero_edit_percent(clean, checked)) : OrderedJson(nullptr)},
                     {"before_percent", earlier_checked >= learn::kZeroEditMinimum
                                            ? OrderedJson(learn::zero_edit_percent(earlier_clean, earlier_checked))
                                            : OrderedJson(nullptr)}};
}

LearnValue learn_available(const Arguments&) { return OrderedJson(true); }

constexpr std::string_view kLearnNoArguments;
constexpr std::string_view kLearnEntry = "entryId: int64";
constexpr std::string_view kSave =
    "entryId: int64 or null, heard: string, right: string, sentenceStart: boolean, before: string or null, "
    "after: string or null";
constexpr std::string_view kSaved = "saved: FixSaved";
constexpr std::string_view kLearnChange = "change: AppliedChange";

LEARN_COMMAND(get_fix_panel, kLearnEntry)
LEARN_COMMAND(save_word_fix, kSave)
LEARN_COMMAND(undo_word_fix, kSaved)
LEARN_COMMAND(undo_last_learned, kLearnNoArguments)
LEARN_COMMAND(dont_change_word, kLearnChange)
LEARN_COMMAND(get_zero_edit_stats, kLearnNoArguments)
LEARN_COMMAND(get_your_vireth, kLearnNoArguments)

using enum ResultForm;

constexpr CommandRow kLearnRows[] = {
    {.name = "get_fix_panel", .run = &get_fix_panel, .form = value_or_error, .arguments = kLearnEntry,
     .result = "FixPanelData or null"},
    {.name = "save_word_fix", .run = &save_word_fix, .form = value_or_error, .arguments = kSave, .result = "FixSaved",
     .doc = "The user tapped `heard` in a dictation and typed `right`: the pair is saved with the\n"
            "dictionary's entry rules (a failure is an EntryError code) and the dictation is marked edited.\n"
            "The save counts toward the zero-edit number only when a check that sees both outcomes\n"
            "already looked at the dictation."},
    {.name = "undo_word_fix", .run = &undo_word_fix, .form = value_or_error, .arguments = kSaved, .result = "null",
     .doc = "Undo of a saved fix: removes the entry it created, or puts back the\nword it replaced."},
    {.name = "undo_last_learned", .run = &undo_last_learned, .form = value_or_error, .result = "null",
     .doc = "The overlay's proof line after Learn from my edits learned a word: its\n"
            "Undo removes what that re-read learned (the dictation stays edited)."},
    {.name = "dont_change_word", .run = &dont_change_word, .form = value_or_error, .arguments = kLearnChange, .result = "null",
     .doc = "On a word the dictionary changed: a pair is deleted; a written-only entry's sound-alike\n"
            "change gets an exception for that heard form, and the word itself stays in the dictionary."},
    {.name = "get_zero_edit_stats", .run = &get_zero_edit_stats, .form = value_or_error, .result = "ZeroEditStats or null"},
    {.name = "get_your_vireth", .run = &get_your_vireth, .form = value_or_error, .result = "YourVireth"},
    {.name = "learn_available", .run = &learn_available, .form = plain, .result = "boolean",
     .doc = "Settings > Dictionary and the permissions screen: whether Learn from my\nedits can run on this computer."},
};

}  // namespace

std::string join_context_words(const std::optional<std::string>& before, std::span<const std::string_view> words,
                               const std::optional<std::string>& after) {
  std::vector<std::string_view> parts;
  if (before) parts.push_back(*before);
  parts.insert(parts.end(), words.begin(), words.end());
  if (after) parts.push_back(*after);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += ' ';
    out += parts[i];
  }
  return out;
}

std::span<const CommandRow> learn_command_rows() { return kLearnRows; }

}  // namespace vireth::commands
