// Shared fixture of the history tests: a temporary data folder with a settings store, an event
// bus with a recording sink, a manager over "history.db", and helpers to set TZ and read tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events/events.h"
#include "history/history_manager/history_manager.h"
#include "core/settings/store.h"

namespace vireth::history::testing {

class HistoryFixture : public ::testing::Test {
 public:
  HistoryFixture();
  ~HistoryFixture() override;

  std::filesystem::path dir;
  settings::SettingsStore store;
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink;
  std::unique_ptr<HistoryManager> manager;

  // Opens the database (with vireth_fold).
  Connection db() const;
  void exec(const std::string& sql) const;
  std::int64_t scalar(const std::string& sql) const;
  // "type name sql" of every schema object, sorted.
  std::vector<std::string> schema() const;
  void set_retention(settings::RecordingRetentionPeriod period, std::uint64_t limit = 500);
  void write_file(const std::filesystem::path& path, const std::string& bytes = "RIFF") const;
};

// Sets TZ for its lifetime (tzset included) and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();

 private:
  std::optional<std::string> old_;
};

// Seconds since the epoch of a local wall-clock time (in the current TZ; DST left to mktime).
std::int64_t local_time(int year, int month, int day, int hour, int minute);

// A freshly migrated schema at version 20, made by init_database in its own folder.
std::vector<std::string> fresh_schema();

}  // namespace vireth::history::testing
