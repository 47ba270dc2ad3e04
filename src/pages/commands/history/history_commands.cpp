// The History page's commands.
#include "pages/commands/history/history_commands.h"

#include <array>
#include <functional>
#include <limits>

#include "core/bridge/arguments.h"
#include "history/history_manager/local_time.h"
#include "history/history_manager/mode_rerun.h"
#include "history/history_manager/queries.h"
#include "history/history_manager/recordings.h"
#include "history/history_manager/recovery_sessions.h"
#include "history/history_manager/retry.h"
#include "history/history_manager/statistics.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Value = wire::Result<OrderedJson>;

// Reads the arguments of one call through the bridge's decoding; the first refusal is kept and
// every later read answers its type's empty value.
class HistoryArguments {
 public:
  explicit HistoryArguments(const commands::Arguments& args) : args_(args) {}

  std::optional<std::int64_t> optional_i64(std::string_view key) { return optional<std::int64_t>(key); }
  std::int64_t i64(std::string_view key) { return value<std::int64_t>(key); }
  std::optional<std::uint64_t> optional_u64(std::string_view key) { return optional<std::uint64_t>(key); }
  std::uint64_t u64(std::string_view key) { return value<std::uint64_t>(key); }
  std::optional<std::string> optional_text(std::string_view key) { return optional<std::string>(key); }
  std::string text(std::string_view key) { return value<std::string>(key); }
  std::vector<std::string> texts(std::string_view key) { return value<std::vector<std::string>>(key); }
  std::vector<std::int64_t> i64s(std::string_view key) { return value<std::vector<std::int64_t>>(key); }
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  template <class T>
  T value(std::string_view key) {
    if (refusal_) return T{};
    auto read = args_.value<T>(key);
    if (!read) refusal_ = read.error();
    return read ? std::move(*read) : T{};
  }
  template <class T>
  std::optional<T> optional(std::string_view key) {
    if (refusal_) return std::nullopt;
    auto read = args_.optional<T>(key);
    if (!read) refusal_ = read.error();
    return read ? std::move(*read) : std::nullopt;
  }

  const commands::Arguments& args_;
  std::optional<std::string> refusal_;
};

template <class T>
Value json_or_error(const history::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return history::to_json(*result);
}

template <class T>
Value json_list(const history::Result<std::vector<T>>& result) {
  if (!result) return std::unexpected(result.error());
  OrderedJson list = OrderedJson::array();
  for (const auto& item : *result) {
    if constexpr (std::is_same_v<T, std::string>) {
      list.push_back(item);
    } else {
      list.push_back(history::to_json(item));
    }
  }
  return list;
}

Value null_or_error(const history::Status& status) {
  if (!status) return std::unexpected(status.error());
  return OrderedJson(nullptr);
}

Value page(const HistoryCommandContext& c, HistoryArguments& a, bool by_kind) {
  history::HistoryPageRequest request{a.optional_i64("cursor"), a.optional_u64("limit"), a.optional_text("query"),
                                      by_kind ? a.optional_text("kind") : std::nullopt};
  if (a.refusal()) return std::unexpected(*a.refusal());
  return json_or_error(history::load_history_page(c.history_manager.paths().database, request));
}

std::optional<settings::RecordingRetentionPeriod> retention_period(const std::string& text) {
  using P = settings::RecordingRetentionPeriod;
  if (text == "never") return P::Never;
  if (text == "preserve_limit") return P::PreserveLimit;
  if (text == "days3") return P::Days3;
  if (text == "weeks2") return P::Weeks2;
  if (text == "months3") return P::Months3;
  return std::nullopt;
}

// One key changed through the store's serialised update, so a concurrent writer loses nothing.
Value change_settings(const HistoryCommandContext& c, const std::function<void(settings::AppSettings&)>& change) {
  auto written = c.history_manager.settings().update_settings([&](settings::AppSettings& s) {
    change(s);
    return true;
  });
  if (!written) return std::unexpected(written.error());
  return OrderedJson(nullptr);
}

using Handler = Value (*)(const HistoryCommandContext&, HistoryArguments&);

struct Command {
  std::string_view name;
  Handler run;
  std::string_view arguments;  // as the command row declares them
  std::string_view result;
};

// Every handler reads its arguments first; a refusal answers before any work.
#define VIRETH_ARGS_CHECKED(expr) \
  if (a.refusal()) return std::unexpected(*a.refusal()); \
  return expr

constexpr std::array<Command, 18> kCommands = {{
    {"get_history_entries", [](const HistoryCommandContext& c, HistoryArguments& a) { return page(c, a, false); },
     "cursor: int64 or null, limit: uint64 or null, query: string or null", "PaginatedHistory"},
    {"get_history_entries_by_kind", [](const HistoryCommandContext& c, HistoryArguments& a) { return page(c, a, true); },
     "cursor: int64 or null, limit: uint64 or null, query: string or null, kind: string or null", "PaginatedHistory"},
    {"toggle_history_entry_saved",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.i64("id");
       VIRETH_ARGS_CHECKED(null_or_error(c.history_manager.toggle_saved_status(id)));
     }, "id: int64", "null"},
    {"delete_history_entry",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.i64("id");
       VIRETH_ARGS_CHECKED(null_or_error(c.history_manager.delete_entry(id)));
     }, "id: int64", "null"},
    {"get_audio_file_path",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto name = a.text("fileName");
       if (a.refusal()) return std::unexpected(*a.refusal());
       auto path = history::audio_file_path(c.history_manager.paths().recordings, name);
       if (!path) return std::unexpected(path.error());
       return OrderedJson(*path);
     }, "fileName: string", "string"},
    {"existing_audio_files",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto names = a.texts("fileNames");
       VIRETH_ARGS_CHECKED(json_list(history::existing_audio_files(c.history_manager.paths().recordings, names)));
     }, "fileNames: list of string", "list of string"},
    {"stored_recording_lengths",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto ids = a.i64s("ids");
       VIRETH_ARGS_CHECKED(json_list(history::stored_recording_lengths(c.history_manager.paths().database, ids)));
     }, "ids: list of int64", "list of StoredRecordingLength"},
    {"recordings_footprint",
     [](const HistoryCommandContext& c, HistoryArguments&) -> Value {
       return json_or_error(history::recordings_footprint(c.history_manager.paths().recordings, history::unix_now()));
     }, "", "RecordingsFootprint"},
    {"update_recording_retention_period",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto text = a.text("period");
       if (a.refusal()) return std::unexpected(*a.refusal());
       const auto period = retention_period(text);
       if (!period) return std::unexpected("Invalid retention period: " + text);
       return change_settings(c, [&](settings::AppSettings& s) { s.recording_retention_period = *period; });
     }, "period: string", "null"},
    {"update_history_limit",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto limit = a.u64("limit");
       VIRETH_ARGS_CHECKED(change_settings(c, [&](settings::AppSettings& s) { s.history_limit = limit; }));
     }, "limit: uint64", "null"},
    {"preview_mode_on_text",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto text = a.text("text");
       const auto mode = a.text("modeId");
       if (a.refusal()) return std::unexpected(*a.refusal());
       auto preview = history::preview_mode_on_text(c.history_manager, c.post_processing, text, mode);
       if (!preview) return std::unexpected(preview.error());
       return *preview ? OrderedJson(**preview) : OrderedJson(nullptr);
     }, "text: string, modeId: string", "string or null"},
    {"reprocess_history_entry",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.i64("id");
       VIRETH_ARGS_CHECKED(json_or_error(history::reprocess_history_entry(c.history_manager, c.post_processing, id)));
     }, "id: int64", "HistoryEntry"},
    {"retry_history_entry_transcription",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.i64("id");
       VIRETH_ARGS_CHECKED(
           null_or_error(history::retry_history_entry_transcription(c.history_manager, c.transcription_manager, id)));
     }, "id: int64", "null"},
    {"list_recovery_sessions",
     [](const HistoryCommandContext& c, HistoryArguments&) -> Value {
       return json_list(history::Result<std::vector<history::RecoverySession>>(
           history::list_recovery_sessions(c.history_manager)));
     }, "", "list of RecoverySession"},
    {"transcribe_recovered_session",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.text("sessionId");
       VIRETH_ARGS_CHECKED(
           json_or_error(history::transcribe_recovered_session(c.history_manager, c.transcription_manager, id)));
     }, "sessionId: string", "HistoryEntry"},
    {"dismiss_recovered_session",
     [](const HistoryCommandContext& c, HistoryArguments& a) -> Value {
       const auto id = a.text("sessionId");
       VIRETH_ARGS_CHECKED(null_or_error(history::dismiss_recovered_session(c.history_manager, id)));
     }, "sessionId: string", "null"},
    {"get_dictation_stats",
     [](const HistoryCommandContext& c, HistoryArguments&) -> Value {
       return json_or_error(history::get_dictation_stats(c.history_manager.paths().database));
     }, "", "DictationStats"},
    {"get_weekly_recap_stats",
     [](const HistoryCommandContext& c, HistoryArguments&) -> Value {
       return json_or_error(history::get_weekly_recap_stats(c.history_manager.paths().database));
     }, "", "WeeklyRecapStats"},
}};

#undef VIRETH_ARGS_CHECKED

const Command* find(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Value run_decoded(const HistoryCommandContext& context, const Command& command, const commands::Arguments& arguments) {
  HistoryArguments args(arguments);
  return command.run(context, args);
}

}  // namespace

std::span<const std::string_view> history_command_names() {
  static const auto names = [] {
    std::vector<std::string_view> out;
    for (const auto& c : kCommands) out.push_back(c.name);
    return out;
  }();
  return names;
}

Value run_history_command(const HistoryCommandContext& context, std::string_view name, const OrderedJson& arguments) {
  const auto* command = find(name);
  if (!command) return std::unexpected("Command " + std::string(name) + " not found");
  const CommandCall call{std::string(name), arguments, {}, {}};
  const Services none;
  return run_decoded(context, *command, commands::Arguments(call, none));
}

namespace {

// What each History command takes and answers, in the catalogue's type words; every one can fail.
struct Declaration {
  std::string_view name;
  std::string_view arguments;
  std::string_view result;
};

constexpr Declaration kDeclarations[] = {
    {"get_history_entries", "cursor: int64 or null, limit: uint64 or null, query: string or null", "PaginatedHistory"},
    {"get_history_entries_by_kind", "cursor: int64 or null, limit: uint64 or null, query: string or null, kind: string or null",
     "PaginatedHistory"},
    {"toggle_history_entry_saved", "id: int64", "null"},
    {"delete_history_entry", "id: int64", "null"},
    {"get_audio_file_path", "fileName: string", "string"},
    {"existing_audio_files", "fileNames: list of string", "list of string"},
    {"stored_recording_lengths", "ids: list of int64", "list of StoredRecordingLength"},
    {"recordings_footprint", "", "RecordingsFootprint"},
    {"update_recording_retention_period", "period: string", "null"},
    {"update_history_limit", "limit: uint64", "null"},
    {"preview_mode_on_text", "text: string, modeId: string", "string or null"},
    {"reprocess_history_entry", "id: int64", "HistoryEntry"},
    {"retry_history_entry_transcription", "id: int64", "null"},
    {"list_recovery_sessions", "", "list of RecoverySession"},
    {"transcribe_recovered_session", "sessionId: string", "HistoryEntry"},
    {"dismiss_recovered_session", "sessionId: string", "null"},
    {"get_dictation_stats", "", "DictationStats"},
    {"get_weekly_recap_stats", "", "WeeklyRecapStats"},
};

// A command without a declaration keeps an empty one, which the bridge registry reports.
Declaration declaration_of(std::string_view name) {
  for (const auto& d : kDeclarations) {
    if (d.name == name) return d;
  }
  return {name, {}, {}};
}

}  // namespace

std::span<const CommandRow> history_command_rows() {
  static const auto rows = [] {
    std::vector<CommandRow> out;
    for (const auto& c : kCommands) {
      out.push_back({.name = c.name,
                     .task = true,
                     .run = [](const commands::Arguments& a) -> Value {
                       auto context = a.service<HistoryCommandContext>("history");
                       if (!context) return std::unexpected(context.error());
                       return run_decoded(**context, *find(a.command()), a);
                     },
                     .form = ResultForm::value_or_error,
                     .arguments = c.arguments,
                     .result = c.result});
    }
    return out;
  }();
  return rows;
}

void describe_history_types(TypeMap& map) {
  history::describe_paginated_history(map);
  history::describe_history_update_payload(map);
  history::describe_stored_recording_length(map);
  history::describe_recordings_footprint(map);
  history::describe_recovery_session(map);
  history::describe_dictation_stats(map);
  history::describe_weekly_recap_stats(map);
}

}  // namespace vireth::commands
