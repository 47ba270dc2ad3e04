// Tests of the update state a start picks up: the relaunch record, the note, the recorded
// version and the kept download.
#include <fstream>

#include <gtest/gtest.h>

#include "core/settings/tests/store_fixture.h"
#include "startup/auto_update/kept_download.h"
#include "startup/auto_update/update_state.h"

namespace vireth::auto_update {
namespace {

TEST(RelaunchRecord, Forms) {
  const struct {
    std::string_view text;
    std::optional<Relaunch> record;
  } cases[] = {
      {R"({"version":"0.9.1","notes":"Faster","hidden":true})", Relaunch{"0.9.1", "Faster", true}},
      {R"({"hidden":false,"extra":[1,{"a":1}],"notes":"","version":"1"})", Relaunch{"1", "", false}},
      {R"(["0.9.1","",false])", Relaunch{"0.9.1", "", false}},
      {"  [\"0.9.1\",\"n\",true]  \n", Relaunch{"0.9.1", "n", true}},
      {R"({"version":"0.9.1","notes":"x"})", std::nullopt},
      {R"({"version":"0.9.1","notes":"x","hidden":true} x)", std::nullopt},
      {R"({"version":"0.9.1","version":"0.9.2","notes":"x","hidden":true})", std::nullopt},
      {R"(["0.9.1","",false,1])", std::nullopt},
      {R"(["0.9.1",""])", std::nullopt},
      {R"({"version":1,"notes":"x","hidden":true})", std::nullopt},
      {R"({"version":"1","notes":"x","hidden":"yes"})", std::nullopt},
      {"", std::nullopt},
      {"\"0.9.1\"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_relaunch(c.text), c.record) << c.text;
}

class UpdateStateTest : public settings::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    std::filesystem::create_directories(dir);
    store = std::make_unique<settings::SettingsStore>(context());
  }
  void last_run(std::optional<std::string> version) {
    auto s = *store->get_settings();
    s.last_run_version = std::move(version);
    ASSERT_TRUE(store->write_settings(s).has_value());
  }
  void write(const std::filesystem::path& relative, std::string_view text) const {
    std::filesystem::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << text;
  }
  LaunchState restore(std::string_view running = "0.9.1") { return on_launch(*store, dir, running); }

  std::unique_ptr<settings::SettingsStore> store;
};

TEST_F(UpdateStateTest, FirstStartMakesNoNoteAndRecordsTheVersion) {
  last_run(std::nullopt);
  const auto r = restore();
  EXPECT_FALSE(r.shared->warming());
  EXPECT_FALSE(r.shared->take_note().has_value());
  EXPECT_FALSE(r.hidden_after_update);
  EXPECT_EQ(r.shared->status(), (AutoUpdateStatus{AutoUpdateState::idle, std::nullopt}));
  EXPECT_EQ(store->get_settings()->last_run_version, "0.9.1");
  EXPECT_FALSE(restore().shared->warming());  // the same version started again
}

TEST_F(UpdateStateTest, UpdateWithItsRelaunchRecord) {
  last_run("0.9.0");
  write("update-relaunch.json", R"({"version":"0.9.1","notes":"Faster","hidden":true})");
  const auto r = restore();
  EXPECT_TRUE(r.shared->warming());
  EXPECT_EQ(r.shared->take_note(), (UpdatedNote{"0.9.1", "Faster"}));
  EXPECT_EQ(r.shared->take_note(), std::nullopt);  // given once
  EXPECT_TRUE(r.hidden_after_update);
  EXPECT_FALSE(std::filesystem::exists(dir / "update-relaunch.json"));
  EXPECT_TRUE(capture.contains(log::Level::info, kAutoUpdateTarget, "Auto update: this start runs 0.9.1 (updated)"));
  EXPECT_EQ(store->get_settings()->last_run_version, "0.9.1");
}

TEST_F(UpdateStateTest, RecordForAnotherVersionGivesAnEmptyNote) {
  last_run("0.9.0");
  write("update-relaunch.json", R"(["0.9.2","Later",true])");
  const auto r = restore();
  EXPECT_EQ(r.shared->take_note(), (UpdatedNote{"0.9.1", ""}));
  EXPECT_FALSE(r.hidden_after_update);
}

TEST_F(UpdateStateTest, MalformedRecordIsAbsentAndStillDeleted) {
  last_run("0.9.1");
  write("update-relaunch.json", R"({"version":"0.9.1","notes":"x"})");
  EXPECT_FALSE(restore().hidden_after_update);
  EXPECT_FALSE(std::filesystem::exists(dir / "update-relaunch.json"));
}

TEST_F(UpdateStateTest, DowngradeMakesNoNote) {
  last_run("0.9.1");
  const auto r = restore("0.9.0");
  EXPECT_FALSE(r.shared->warming());
  EXPECT_EQ(store->get_settings()->last_run_version, "0.9.0");
}

TEST_F(UpdateStateTest, KeptDownloads) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    bool kept;
  } cases[] = {
      {"same version", {{"saved.json", R"({"version":"0.9.1","sha256":"ab","len":3})"}, {"update.bin", "abc"}}, false},
      {"newer version", {{"saved.json", R"({"version":"0.9.2","sha256":"ab","len":3})"}, {"update.bin", "abc"}}, true},
      {"older version", {{"saved.json", R"({"version":"0.8","sha256":"ab","len":3})"}}, false},
      {"unreadable version", {{"saved.json", R"({"version":"next","sha256":"ab","len":3})"}}, false},
      {"unfinished without record", {{"update.bin.part", "ab"}}, false},
      {"finished without record", {{"update.bin", "ab"}}, false},
      {"broken record", {{"saved.json", "{"}, {"update.bin", "ab"}}, false},
      {"unrelated file", {{"notes.txt", "x"}}, true},
  };
  last_run("0.9.1");
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "update-download");
    for (const auto& [name, text] : c.files) write(std::filesystem::path("update-download") / name, text);
    restore();
    EXPECT_EQ(std::filesystem::exists(dir / "update-download"), c.kept) << c.name;
  }
}

TEST_F(UpdateStateTest, NoDataFolderStillRecordsTheVersion) {
  last_run("0.9.0");
  write("update-relaunch.json", R"(["0.9.1","",true])");
  const auto r = on_launch(*store, std::nullopt, "0.9.1");
  EXPECT_TRUE(r.shared->warming());
  EXPECT_FALSE(r.hidden_after_update);
  EXPECT_TRUE(std::filesystem::exists(dir / "update-relaunch.json"));
}

}  // namespace
}  // namespace vireth::auto_update
