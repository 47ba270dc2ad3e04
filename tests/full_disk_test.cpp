// A full disk for real: the data folder on a small tmpfs (tiny_disk.h). A recording that does not
// fit leaves no file behind; dictations keep what fits and tell the user what did not; a start on
// a full disk runs with a notice.
#include <gtest/gtest.h>

#include <cstdio>

#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/session_records.h"
#include "audio/audio_toolkit/capture_loop.h"
#include "audio/audio_toolkit/wav.h"
#include "shell/program/history_start.h"
#include "core/logging/log.h"
#include "history/history_manager/queries.h"
#include "history/history_manager/schema.h"
#include "core/private_files/private_files.h"
#include "assistant/knowledge/update.h"
#include "tests/servers/https_test_server.h"
#include "tiny_disk.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using testing::TinyDisk;

const std::string kNoSpace = std::strerror(ENOSPC);

fs::path scratch() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = fs::path(std::getenv("HOME")) / "full_disk" / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t frames_of(const fs::path& wav) {
  auto reader = audio::open_wav_reader(wav);
  return reader ? reader->frames() : 0;
}

TEST(FullDisk, ARecordingIsSavedWholeOrLeavesNoFile) {
  struct Case {
    std::size_t samples;
    bool fits;
  };
  for (const Case c : {Case{8000, true}, Case{64000, false}}) {
    SCOPED_TRACE(c.samples);
    const auto dir = scratch();
    TinyDisk disk(dir / "recordings", 64 * 1024);
    ASSERT_EQ(disk.error(), "");
    const auto path = disk.path() / "vireth-1.wav";
    const auto saved = audio::save_wav_file(path, std::vector<float>(c.samples, 0.25f));
    if (c.fits) {
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"vireth-1.wav"});
      EXPECT_EQ(frames_of(path), c.samples);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), kNoSpace);
      EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{});
    }
  }
}

// History and its folders on a 2 MiB disk, the settings beside it on the ordinary one.
struct FullDiskHistory {
  fs::path dir = scratch();
  TinyDisk disk{dir / "data", 2 * 1024 * 1024};
  settings::SettingsStore store{settings::StoreContext{dir, {}, 1, nullptr}};
  events::EventBus bus;
  history::HistoryManager history{{disk.path() / "history.db", disk.path() / "recordings", disk.path() / "recovery"},
                                  store, bus};
  log::Capture logs{log::Level::trace};
  std::vector<std::string> notices;
  actions::DictationApp app;

  FullDiskHistory() {
    EXPECT_EQ(disk.error(), "");
    fs::create_directories(history.paths().recordings);
    fs::create_directories(history.paths().recovery);
    EXPECT_TRUE(history.init_database().has_value());
    app.history = &history;
    app.notify = [this](std::string_view title, std::string_view body) {
      EXPECT_EQ(title, "Vireth");
      notices.emplace_back(body);
    };
  }
  std::vector<history::HistoryEntry> rows() {
    auto page = history::load_history_page(history.paths().database, history::HistoryPageRequest{});
    EXPECT_TRUE(page.has_value());
    return page ? page->entries : std::vector<history::HistoryEntry>{};
  }
  // The recovery WAV as the capture writes it while recording: a write that fails ends it.
  fs::path record(const audio::SessionId& session, const std::vector<float>& samples) {
    const auto path = audio::recovery_file_path(history.paths().recovery, session);
    auto writer = audio::WavWriter::create(path);
    if (writer) {
      if (writer->write_samples(samples)) {
        (void)writer->finalize();
      } else {
        writer->close();
      }
    }
    return path;
  }
  // The stop: the WAV save, then the History step.
  std::pair<std::expected<actions::WavSaveOutcome, std::string>, bool> stop(const audio::SessionId& session,
                                                                             const std::vector<float>& samples) {
    actions::DictationFields fields;
    fields.file_name = actions::next_recording_name(history.paths().recordings);
    fields.transcription_text = "hello world";
    fields.final_text = "Hello world.";
    auto saved = actions::save_recording(app, samples, history.paths().recordings / fields.file_name, session, nullptr);
    const bool kept = actions::keep_dictation(app, fields, saved.has_value(), saved ? "" : saved.error(), false, session);
    return {std::move(saved), kept};
  }
};

TEST(FullDisk, DictationsKeepWhatFitsTellTheUserAndTheNextStartRuns) {
  FullDiskHistory h;
  const std::vector<float> samples(64000, 0.25f);  // 4 s, 128 000 bytes of samples
  // Room for the first recovery WAV and half as much again: its WAV does not fit.
  h.disk.fill(192 * 1024);

  const auto first = audio::SessionId::generate();
  const auto first_recovery = h.record(first, samples);
  ASSERT_EQ(frames_of(first_recovery), samples.size());
  const auto [first_saved, first_kept] = h.stop(first, samples);
  ASSERT_FALSE(first_saved.has_value());
  EXPECT_EQ(first_saved.error(), kNoSpace);
  EXPECT_TRUE(first_kept);
  EXPECT_EQ(names_in(h.history.paths().recordings), std::vector<std::string>{});  // no cut-short WAV
  auto rows = h.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].transcription_text, "hello world");
  EXPECT_EQ(frames_of(first_recovery), samples.size());  // the audio stays for recovery
  ASSERT_EQ(h.notices.size(), 1u);
  EXPECT_EQ(h.notices[0], "The recording of your last dictation could not be saved: " + kNoSpace +
                              ". Its text is in History. Its recording is kept and offered for recovery at the next start.");

  // The second fills the disk while recording: part of its recovery WAV, no WAV, no row.
  const auto second = audio::SessionId::generate();
  const auto second_recovery = h.record(second, samples);
  EXPECT_GT(frames_of(second_recovery), 0u);
  EXPECT_LT(frames_of(second_recovery), samples.size());
  const auto [second_saved, second_kept] = h.stop(second, samples);
  ASSERT_FALSE(second_saved.has_value());
  EXPECT_FALSE(second_kept);
  EXPECT_EQ(names_in(h.history.paths().recordings), std::vector<std::string>{});
  EXPECT_EQ(h.rows().size(), 1u);
  EXPECT_TRUE(fs::exists(first_recovery));
  ASSERT_EQ(h.notices.size(), 2u);
  EXPECT_EQ(h.notices[1], "Your last dictation could not be saved: " + kNoSpace +
                              "; History: database or disk is full. Its recording is kept and offered for recovery at the "
                              "next start.");

  // The next start on the full disk: History opens as it is, with a notice instead of an exit.
  const auto started = shell::init_history(h.history);
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(started->has_value());
  EXPECT_EQ((*started)->kind, "disk_full");
  EXPECT_EQ((*started)->message, "The disk is full (database or disk is full). Vireth runs, but History may not keep new "
                                 "dictations until some space is freed.");
  EXPECT_EQ(h.rows().size(), 1u);
}

TEST(FullDisk, AStartStopsOnlyForWhatAFullDiskDoesNotExplain) {
  struct Case {
    const char* what;
    std::function<void(FullDiskHistory&)> make;
    std::optional<std::string> notice;  // the start goes on with it ("{kept}": the name the old file is kept as)
    std::optional<std::string> error;   // the start ends with it
  };
  const std::vector<Case> cases = {
      {"a full disk before a migration",
       [](FullDiskHistory& h) {
         auto db = history::open_plain_connection(h.history.paths().database);
         ASSERT_TRUE(db && history::write_user_version(db->get(), history::kSchemaVersion - 1));
         db->reset();
         h.disk.fill(0);
       },
       "The disk is full (" + kNoSpace + "). Vireth runs, but History may not keep new dictations until some space "
                                         "is freed.",
       std::nullopt},
      // Kept aside, and History starts on a fresh file (the disk has room for it).
      {"a file that is not a database",
       [](FullDiskHistory& h) { ASSERT_TRUE(files::write_private_file(h.history.paths().database, "not a database at all")); },
       "History could not be opened: history.db is not a database. It is kept as {kept}, and History and the personal "
       "dictionary start afresh.",
       std::nullopt},
      // A sound file whose own trigger refuses the start's write: nothing explains it, nothing is moved.
      {"a failure that leaves the file sound",
       [](FullDiskHistory& h) {
         auto db = history::open_plain_connection(h.history.paths().database);
         ASSERT_TRUE(db && history::execute_batch(db->get(),
                                                  "CREATE TRIGGER refuse_insert BEFORE INSERT ON streak_meta BEGIN "
                                                  "SELECT RAISE(ABORT, 'refused by a trigger'); END;"
                                                  "CREATE TRIGGER refuse_update BEFORE UPDATE ON streak_meta BEGIN "
                                                  "SELECT RAISE(ABORT, 'refused by a trigger'); END;"));
       },
       std::nullopt, "Failed to initialize history manager: refused by a trigger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FullDiskHistory h;
    c.make(h);
    const auto before = names_in(h.disk.path());
    const auto started = shell::init_history(h.history);
    if (c.error) {
      ASSERT_FALSE(started.has_value());
      EXPECT_EQ(started.error(), *c.error);
      EXPECT_EQ(names_in(h.disk.path()), before);
    } else {
      ASSERT_TRUE(started.has_value()) << started.error();
      ASSERT_TRUE(started->has_value());
      const auto& notice = **started;
      std::string want = *c.notice;
      if (const auto at = want.find("{kept}"); at != std::string::npos) {
        ASSERT_TRUE(notice.kept_as.has_value());
        EXPECT_TRUE(notice.kept_as->starts_with("history.db.damaged-")) << *notice.kept_as;
        EXPECT_EQ(files::read_file_text(h.disk.path() / *notice.kept_as), "not a database at all");
        EXPECT_TRUE(h.history.init_database().has_value()) << "the fresh file is History's";
        want.replace(at, 6, *notice.kept_as);
      }
      EXPECT_EQ(notice.message, want);
    }
    // A backup cut short by the full disk is not left to count among the kept backups.
    for (const auto& name : names_in(h.disk.path())) EXPECT_FALSE(name.ends_with(".bak")) << name;
  }
}

// A knowledge offer larger than the room left on the knowledge folder's disk is refused before
// its file is asked for, and nothing is written; one that fits is asked for.
TEST(FullDisk, AKnowledgeOfferLargerThanTheDiskIsRefusedBeforeAnyRequest) {
  const auto dir = scratch();
  TinyDisk disk(dir / "data", 1024 * 1024);
  ASSERT_EQ(disk.error(), "");
  vireth::testing::HttpsTestServer server(dir / "server");
  ASSERT_TRUE(server.ok());
  runtime::Runtime runtime({1, 2});
  knowledge::KnowledgeApp app;
  app.data_dir = [&disk]() -> std::expected<fs::path, std::string> { return disk.path(); };
  app.runtime = &runtime;
  app.server = "https://localhost:" + std::to_string(server.port());
  app.ca_file = server.ca_file();
  app.sleep = [](std::chrono::milliseconds) {};
  const auto folder = disk.path() / "knowledge";
  const std::string base = app.server + "/knowledge/en";
  knowledge::Manifest offer{"en-2024-05-01.db", std::string(64, 'a'), 2 * 1024 * 1024, "2024-05-01"};
  const auto refused = knowledge::download_knowledge_file(app, {folder / "en.db", "en", base, offer, {}, true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "manifest: size too large");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});

  offer.size = 256 * 1024;
  const auto asked = knowledge::download_knowledge_file(app, {folder / "en.db", "en", base, offer, {}, true});
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "HTTP 404 Not Found");
  EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
}  // namespace vireth

int main(int argc, char** argv) {
  // Before any thread: the mounts of the tiny disks stay inside this program.
  if (auto entered = vireth::testing::enter_private_mounts(argv); !entered) {
    std::fprintf(stderr, "full disk tests: no mount namespace of their own: %s\n", entered.error().c_str());
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
