// History's initialisation at start-up, with the files it cannot use and the full disk.
#include "shell/program/history_start.h"

#include <fmt/format.h>

#include "core/logging/log.h"
#include "history/history_manager/backups.h"
#include "history/history_manager/damaged_database.h"
#include "history/history_manager/local_time.h"

namespace vireth::shell {
namespace {

constexpr std::string_view kHistoryTarget = "vireth_app_lib::managers::history";

std::string failed(std::string_view error) { return "Failed to initialize history manager: " + std::string(error); }

HistoryNotice disk_full(std::string_view error) {
  VIRETH_ERROR(kHistoryTarget, "History not fully prepared, the disk is full ({}); Vireth starts on History as it is", error);
  return {"disk_full",
          fmt::format("The disk is full ({}). Vireth runs, but History may not keep new dictations until some space is freed.",
                      error),
          std::nullopt};
}

}  // namespace

wire::OrderedJson HistoryNotice::payload() const {
  return {{"kind", kind}, {"message", message}, {"keptAs", kept_as ? wire::OrderedJson(*kept_as) : wire::OrderedJson()}};
}

std::expected<std::optional<HistoryNotice>, std::string> init_history(const history::HistoryManager& history) {
  const auto& database = history.paths().database;
  const auto name = history::database_file_name(database);
  // Nothing here opens a named pipe or a device: SQLite would wait on the one and write into the other.
  auto unusable = history::not_a_database_file(database);
  std::error_code ec;
  if (!unusable && std::filesystem::exists(database, ec) && history::opens_read_only(database)) {
    VIRETH_ERROR(kHistoryTarget, "History cannot be saved: {} can only be read; Vireth starts on History as it is",
                 database.string());
    return HistoryNotice{"read_only",
                         fmt::format("History cannot be saved: {} can only be read. Dictation works, but new dictations "
                                     "are not added to History until Vireth may write the file again.",
                                     name),
                         std::nullopt};
  }
  if (!unusable) {
    auto ready = history.init_database();
    if (!ready && history::is_disk_full(ready.error())) return disk_full(ready.error());
    // A file only known to be damaged is kept aside: any other failure (a lock, a read error) ends the start.
    unusable = ready ? history::wrong_tables(database) : history::damage_of(database);
    if (!unusable) {
      if (ready) return std::optional<HistoryNotice>{};
      return std::unexpected(failed(ready.error()));
    }
  }
  auto aside = history::keep_aside(database, history::unix_now());
  if (!aside) return std::unexpected(failed(*unusable + "; it could not be kept aside: " + aside.error()));
  const auto kept = aside->filename().string();
  VIRETH_ERROR(kHistoryTarget, "History cannot use {}: {}; it is kept as {} and History starts afresh", database.string(),
               *unusable, kept);
  if (auto fresh = history.init_database(); !fresh) {
    if (history::is_disk_full(fresh.error())) return disk_full(fresh.error());
    return std::unexpected(failed(fresh.error()));
  }
  return HistoryNotice{"kept_aside",
                       fmt::format("History could not be opened: {}. It is kept as {}, and History and the personal "
                                   "dictionary start afresh.",
                                   *unusable, kept),
                       kept};
}

}  // namespace vireth::shell
