// The general commands on the core over the simulated platform.
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "assistant/knowledge/tables.h"
#include "pages/commands/testing/sim_core.h"
#include "core/logging/log.h"
#include "core/settings/enums.h"
#include "audio/voice/natural/synthesis/worker.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class GeneralCommands : public ::testing::Test {
 protected:
  GeneralCommands() : core_(fs::path(::testing::TempDir()) / "general") {}

  Answer call(const std::string& name, OrderedJson arguments = OrderedJson::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    const bool taken =
        core_.table->invoke(CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }});
    EXPECT_TRUE(taken) << name;
    if (!taken) return std::unexpected("no command " + name);  // nothing would answer
    auto answered = answer->get_future();
    // Synchronous commands answer before invoke returns, tasks from the runtime's workers.
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::unexpected("no answer from " + name);
    return answered.get();
  }

  settings::LogLevel stored_level() { return core_.store->get_settings()->log_level; }

  testing::SimCore core_;
};

TEST_F(GeneralCommands, SetLogLevelTakesANameInAnyCaseOrANumberFromOneToFive) {
  const struct {
    OrderedJson level;
    settings::LogLevel stored;
  } cases[] = {
      {"Debug", settings::LogLevel::Debug}, {2, settings::LogLevel::Debug}, {"WARN", settings::LogLevel::Warn},
      {1, settings::LogLevel::Trace},       {5, settings::LogLevel::Error}, {"error", settings::LogLevel::Error},
      {"info", settings::LogLevel::Info},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("set_log_level", {{"level", c.level}}), Answer(OrderedJson())) << c.level.dump();
    EXPECT_EQ(stored_level(), c.stored) << c.level.dump();
  }
}

TEST_F(GeneralCommands, SetLogLevelRefusesEverythingElseAndChangesNothing) {
  ASSERT_EQ(call("set_log_level", {{"level", "warn"}}), Answer(OrderedJson()));
  const auto before = file_bytes(core_.store->file());
  const std::string prefix = "invalid args `level` for command `set_log_level`: ";
  const std::string kind = "expected a string or integer representing log level";
  const struct {
    OrderedJson arguments;
    std::string cause;
  } cases[] = {
      {{{"level", 0}}, "invalid value: integer `0`, expected 1-5"},
      {{{"level", 6}}, "invalid value: integer `6`, expected 1-5"},
      {{{"level", "verbose"}}, "unknown variant `verbose`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {{{"level", -1}}, "invalid type: integer `-1`, " + kind},
      {{{"level", 2.5}}, "invalid type: floating point `2.5`, " + kind},
      {{{"level", nullptr}}, "invalid type: unit value, " + kind},
      {{{"level", true}}, "invalid type: boolean `true`, " + kind},
      {{{"level", OrderedJson::array()}}, "invalid type: sequence, " + kind},
      {OrderedJson::object(), "command set_log_level missing required key level"},
      {{{"Level", "debug"}}, "command set_log_level missing required key level"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("set_log_level", c.arguments), Answer(std::unexpected(prefix + c.cause))) << c.arguments.dump();
  }
  EXPECT_EQ(file_bytes(core_.store->file()), before);
  EXPECT_EQ(stored_level(), settings::LogLevel::Warn);
}

// The file level follows the command at once, and a refused call leaves it as it was.
TEST_F(GeneralCommands, SetLogLevelSetsTheLogFilesLevel) {
  const fs::path logs = fs::path(::testing::TempDir()) / "general-logs";
  fs::remove_all(logs);
  ASSERT_TRUE(log::init({.console = false, .log_dir = logs}).has_value());
  constexpr std::string_view target = "vireth_app_lib::commands::test";
  ASSERT_EQ(call("set_log_level", {{"level", "error"}}), Answer(OrderedJson()));
  VIRETH_INFO(target, "info while error");
  ASSERT_FALSE(call("set_log_level", {{"level", "verbose"}}).has_value());
  VIRETH_INFO(target, "info after a refusal");
  ASSERT_EQ(call("set_log_level", {{"level", 2}}), Answer(OrderedJson()));
  VIRETH_DEBUG(target, "debug while debug");
  VIRETH_TRACE(target, "trace while debug");
  log::flush();
  const auto text = file_bytes(logs / "vireth.log");
  EXPECT_EQ(text.find("info while error"), std::string::npos);
  EXPECT_EQ(text.find("info after a refusal"), std::string::npos);
  EXPECT_NE(text.find("debug while debug"), std::string::npos);
  EXPECT_EQ(text.find("trace while debug"), std::string::npos);
  ASSERT_TRUE(log::init({.console = false, .log_dir = std::nullopt}).has_value());
}

// The logs' folder is the state folder, the others lie in the data folder.
TEST_F(GeneralCommands, FoldersLieInTheDataFolderAndOpenWithoutBeingCreated) {
  const auto data = core_.data_dir();
  const auto logs = *core_.sim.platform().paths().user_state_dir();
  ASSERT_NE(logs, data / "logs");
  EXPECT_EQ(call("is_portable"), Answer(OrderedJson(false)));
  EXPECT_EQ(call("get_app_dir_path"), Answer(OrderedJson(data.string())));
  EXPECT_EQ(call("get_log_dir_path"), Answer(OrderedJson(logs.string())));
  const struct {
    const char* command;
    fs::path folder;
    const char* failure;
  } cases[] = {
      {"open_recordings_folder", data / "recordings", "Failed to open recordings folder: "},
      {"open_models_folder", data / "models", "Failed to open models folder: "},
      {"open_log_dir", logs, "Failed to open log directory: "},
      {"open_app_data_dir", data, "Failed to open app data directory: "},
  };
  auto& session = *core_.sim.state().session;
  for (const auto& c : cases) {
    session.set_open_error(std::nullopt);
    const auto opened = session.opened_links().size();
    EXPECT_EQ(call(c.command), Answer(OrderedJson())) << c.command;
    ASSERT_EQ(session.opened_links().size(), opened + 1) << c.command;
    EXPECT_EQ(session.opened_links().back(), c.folder.string()) << c.command;
    if (c.folder != data) {
      EXPECT_FALSE(fs::exists(c.folder)) << c.command;
    }
    session.set_open_error("no handler");
    EXPECT_EQ(call(c.command), Answer(std::unexpected(std::string(c.failure) + "no handler"))) << c.command;
  }
}

TEST_F(GeneralCommands, WithoutADataFolderThePathCommandsFail) {
  core_.sim.state().user_data_dir.reset();
  core_.sim.state().user_state_dir.reset();  // no home folder: neither is known
  const struct {
    const char* command;
    const char* prefix;
  } cases[] = {
      {"get_app_dir_path", "Failed to get app data directory: "}, {"get_log_dir_path", "Failed to get log directory: "},
      {"open_recordings_folder", "Failed to get app data directory: "}, {"open_log_dir", "Failed to get log directory: "},
      {"open_app_data_dir", "Failed to get app data directory: "}, {"open_models_folder", "Failed to get app data directory: "},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command);
    ASSERT_FALSE(answer.has_value()) << c.command;
    EXPECT_TRUE(answer.error().starts_with(c.prefix)) << answer.error();
  }
  EXPECT_TRUE(core_.sim.state().session->opened_links().empty());
}

// The notices are the resources' file, else the one the build wrote; without either the About
// page hears why.
TEST_F(GeneralCommands, ThirdPartyNoticesComeFromTheResourcesElseTheBuiltResources) {
  const fs::path dir = fs::path(::testing::TempDir()) / "notices";
  fs::remove_all(dir);
  const auto write = [&](const char* folder, const std::string& text) {
    fs::create_directories(dir / folder);
    std::ofstream(dir / folder / "THIRD-PARTY-NOTICES", std::ios::binary) << text;
  };
  const auto use_folders = [&] {
    knowledge::KnowledgeFolders folders;
    folders.resources = [dir]() -> std::optional<fs::path> { return dir / "resources"; };
    folders.built_resources = [dir]() -> std::optional<fs::path> { return dir / "built"; };
    knowledge::set_knowledge_folders(std::move(folders));
  };
  use_folders();
  EXPECT_EQ(call("get_third_party_notices"),
            Answer(std::unexpected(std::string("Failed to read the third-party notices: THIRD-PARTY-NOTICES is missing from the resources"))));
  write("built", "libfftw3-double3 3.3.10-1\nLicense: GPL-2+\n");
  EXPECT_EQ(call("get_third_party_notices"), Answer(OrderedJson("libfftw3-double3 3.3.10-1\nLicense: GPL-2+\n")));
  write("resources", "zlib1g\nLicense: Zlib \xc2\xa9\n");
  EXPECT_EQ(call("get_third_party_notices"), Answer(OrderedJson("zlib1g\nLicense: Zlib \xc2\xa9\n")));
  knowledge::set_knowledge_folders({});
}

TEST_F(GeneralCommands, SettingsAndDefaults) {
  ASSERT_TRUE(core_.store->update_settings([](settings::AppSettings& s) {
    s.push_to_talk = !s.push_to_talk;
    return true;
  }));
  const auto current = core_.store->get_settings();
  EXPECT_EQ(call("get_app_settings"), Answer(settings::encode_page(*current)));
  const auto before = file_bytes(core_.store->file());
  const auto defaults = call("get_default_settings");
  EXPECT_EQ(defaults, Answer(settings::encode_page(settings::get_default_settings(core_.system))));
  EXPECT_NE(defaults, call("get_app_settings"));
  EXPECT_EQ(file_bytes(core_.store->file()), before);  // the defaults are not stored
}

TEST_F(GeneralCommands, MachineAndRunningState) {
  EXPECT_EQ(call("is_laptop"), Answer(OrderedJson(false)));
  core_.sim.state().has_battery = true;
  EXPECT_EQ(call("is_laptop"), Answer(OrderedJson(true)));
  EXPECT_EQ(call("check_apple_intelligence_available"), Answer(OrderedJson(false)));
  EXPECT_EQ(call("is_paused"), Answer(OrderedJson(false)));

  const auto stops = voice::READING_COUNTER.load();
  EXPECT_EQ(call("voice_stop"), Answer(OrderedJson(true)));  // nothing was being read
  EXPECT_EQ(voice::READING_COUNTER.load(), stops + 1);
  EXPECT_EQ(voice::existing_voice_worker(), nullptr);  // nothing was sent, no worker made

  EXPECT_EQ(call("show_main_window_command"), Answer(OrderedJson()));
  EXPECT_EQ(core_.main_window_shown, 1);
  int cancels = 0;
  core_.handle->cancel_current_operation = [&] { ++cancels; };
  EXPECT_EQ(call("cancel_operation"), Answer(OrderedJson()));
  EXPECT_EQ(cancels, 1);
}

}  // namespace
}  // namespace vireth::commands
