// The Settings > Dictionary page's commands (see dictionary_commands.h).
#include "pages/commands/dictionary/dictionary_commands.h"

#include "core/bridge/arguments.h"
#include "core/bridge/stand_in.h"
#include "learning/dictionary/records.h"
#include "learning/dictionary/transfer.h"
#include "core/history_db/history_db.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Value = wire::Result<OrderedJson>;
std::expected<history_db::Connection, std::string> open(const DictionaryCommandContext& c) {
  auto db = history_db::open_history_db(c.dict.database());
  if (!db) return std::unexpected(db.error().message);
  return std::move(*db);
}

void changed(const DictionaryCommandContext& c) { (void)c.events.emit(dictionary::kChangedEvent, OrderedJson(nullptr)); }

// Reads the row's declared arguments (the standard refusals) and the service.
#define DICTIONARY_COMMAND(name, declared) VIRETH_DECLARED_COMMAND(name, declared, DictionaryCommandContext, "dict")

Value get_dictionary_body(DictionaryCommandContext& c, const Arguments&) {
  auto db = open(c);
  if (!db) return std::unexpected(db.error());
  auto entries = dictionary::list_entries(db->get());
  if (!entries) return std::unexpected(entries.error());
  OrderedJson rows = OrderedJson::array();
  for (const auto& e : *entries) {
    const bool editor_only = e.wrong && dictionary::heard_is_everyday(e.wrong, e.right) && !dictionary::is_name_pair(e.wrong, e.right);
    rows.push_back({{"entry", dictionary::entry_json(e)}, {"editor_only", editor_only}});
  }
  return rows;
}

Value get_dictionary_count_body(DictionaryCommandContext& c, const Arguments&) {
  auto db = open(c);
  if (!db) return std::unexpected(db.error());
  auto count = dictionary::count_entries(db->get());
  if (!count) return std::unexpected(count.error());
  return OrderedJson(*count);
}

Value add_dictionary_word_body(DictionaryCommandContext& c, const Arguments& a) {
  const auto word = a.value<std::string>("word");
  auto id = c.dict.add_entry(std::nullopt, *word, std::nullopt, dictionary::EntrySource::added, false);
  if (!id) return std::unexpected(id.error());
  return OrderedJson(*id);
}

Value update_dictionary_entry_body(DictionaryCommandContext& c, const Arguments& a) {
  const auto id = a.value<std::int64_t>("id");
  auto heard = a.optional<std::string>("heard");
  const auto word = a.value<std::string>("word");
  std::optional<std::string> given = *heard;
  if (given && text::is_blank(*given)) given.reset();
  if (auto done = c.dict.update_entry(*id, given, *word); !done) return std::unexpected(done.error());
  return OrderedJson(nullptr);
}

Value delete_dictionary_entry_body(DictionaryCommandContext& c, const Arguments& a) {
  const auto id = *a.value<std::int64_t>("id");
  auto db = open(c);
  if (!db) return std::unexpected(db.error());
  auto entry = dictionary::read_entry(db->get(), id);
  if (!entry) return std::unexpected(entry.error());
  if (!*entry) {
    db->reset();
    changed(c);
    return OrderedJson(nullptr);
  }
  auto never = dictionary::list_never_heard(db->get(), id);
  if (!never) return std::unexpected(never.error());
  const dictionary::DeletedEntry deleted{std::move(**entry), std::move(*never)};
  if (auto done = dictionary::delete_entry_rows(db->get(), id); !done) return std::unexpected(done.error());
  c.dict.invalidate_dictionary();
  db->reset();
  changed(c);
  return dictionary::deleted_json(deleted);
}

Value restore_dictionary_entry_body(DictionaryCommandContext& c, const Arguments& a) {
  const auto member = a.call().arguments.find("deleted");
  auto deleted = dictionary::deleted_from_json(nlohmann::json(*member));
  if (!deleted) return std::unexpected(invalid_args("deleted", a.command(), deleted.error()));
  const auto now = dictionary::unix_now();
  auto db = open(c);
  if (!db) return std::unexpected(db.error());
  const auto& e = deleted->entry;
  std::optional<std::int64_t> holder;
  if (e.wrong) {
    auto found = dictionary::find_heard_entry(db->get(), *e.wrong);
    if (!found) return std::unexpected(found.error());
    holder = *found;
  } else {
    auto found = dictionary::find_right_only_entry(db->get(), e.right);
    if (!found) return std::unexpected(found.error());
    holder = *found;
  }
  if (!holder) {
    if (auto done = dictionary::restore_entry_row(db->get(), e); !done) return std::unexpected(done.error());
    for (const auto& heard : deleted->never)
      if (auto done = dictionary::add_never_row(db->get(), e.id, heard, now); !done) return std::unexpected(done.error());
  }
  c.dict.invalidate_dictionary();
  db->reset();
  changed(c);
  return OrderedJson(nullptr);
}

Value export_dictionary_words_body(DictionaryCommandContext& c, const Arguments&) {
  auto out = dictionary::export_dictionary_words(c.dict, c.data_dir);
  if (!out) return std::unexpected(out.error());
  return OrderedJson{{"text", out->text}, {"count", out->count}};
}

Value import_dictionary_words_body(DictionaryCommandContext& c, const Arguments& a) {
  const auto text = a.value<std::string>("text");
  auto counts = dictionary::import_dictionary_words(c.dict, c.data_dir, *text);
  if (!counts) return std::unexpected(counts.error());
  if (counts->added > 0) changed(c);
  return OrderedJson{{"added", counts->added}, {"skipped", counts->skipped}};
}

constexpr std::string_view kNoArguments;
constexpr std::string_view kWord = "word: string";
constexpr std::string_view kUpdate = "id: int64, heard: string or null, word: string";
constexpr std::string_view kId = "id: int64";
constexpr std::string_view kDeleted = "deleted: DeletedEntry";
constexpr std::string_view kText = "text: string";

DICTIONARY_COMMAND(get_dictionary, kNoArguments)
DICTIONARY_COMMAND(get_dictionary_count, kNoArguments)
DICTIONARY_COMMAND(add_dictionary_word, kWord)
DICTIONARY_COMMAND(update_dictionary_entry, kUpdate)
DICTIONARY_COMMAND(delete_dictionary_entry, kId)
DICTIONARY_COMMAND(restore_dictionary_entry, kDeleted)
DICTIONARY_COMMAND(export_dictionary_words, kNoArguments)
DICTIONARY_COMMAND(import_dictionary_words, kText)

using enum ResultForm;

constexpr CommandRow kRows[] = {
    {.name = "get_dictionary", .run = &get_dictionary, .form = value_or_error, .result = "list of DictionaryRow"},
    {.name = "get_dictionary_count", .run = &get_dictionary_count, .form = value_or_error, .result = "int64"},
    {.name = "add_dictionary_word", .run = &add_dictionary_word, .form = value_or_error, .arguments = kWord, .result = "int64"},
    {.name = "update_dictionary_entry", .run = &update_dictionary_entry, .form = value_or_error, .arguments = kUpdate,
     .result = "null"},
    {.name = "delete_dictionary_entry", .run = &delete_dictionary_entry, .form = value_or_error, .arguments = kId,
     .result = "DeletedEntry or null"},
    {.name = "restore_dictionary_entry", .run = &restore_dictionary_entry, .form = value_or_error, .arguments = kDeleted,
     .result = "null"},
    {.name = "export_dictionary_words", .run = &export_dictionary_words, .form = value_or_error, .result = "WordsExport"},
    {.name = "import_dictionary_words", .run = &import_dictionary_words, .form = value_or_error, .arguments = kText,
     .result = "ImportCounts"},
};

}  // namespace

std::span<const CommandRow> dictionary_command_rows() { return kRows; }

}  // namespace vireth::commands
