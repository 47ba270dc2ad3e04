// The device list commands on the Linux platform against a real sound server the test starts:
// its microphones and its output in the server's order after the "Default" entry, a microphone
// plugged in while the core runs, and the server's own default never marked on a device entry.
// Skipped with a message where the server cannot start.
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "pages/commands/audio/audio_commands.h"
#include "core/bridge/dispatcher.h"
#include "core/machine_facts/machine_facts.h"
#include "audio/audio_manager/recording_manager.h"
#include "platform/linux.h"
#include "sound_server.h"

namespace vireth::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class SoundServerDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = fs::path(std::getenv("HOME")) / "audio-commands-sound-server";
    fs::remove_all(root);
    auto started = platform::testing::SoundServer::start(root / "server");
    ASSERT_TRUE(started.has_value())
        << "No sound server for this test (scripts/install-deps installs it): "
        << started.error();
    server_ = std::move(*started);
    ASSERT_TRUE(server_->plug_microphone("desk", "Desk Mic", 48000).has_value());
    ASSERT_TRUE(server_->set_default_source("desk").has_value());
    ::unsetenv("VIRETH_AUDIO");
    ::unsetenv("VIRETH_TEST_MICROPHONE");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    platform_ = platform::make_linux_platform();
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(platform_->machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    services_.add_unowned(*store_);
    services_.add_unowned(*platform_);
    services_.add_unowned(*handle_);
    services_.add(audio::AudioRecordingManager::create(*handle_, *platform_, nullptr));
    table_ = std::make_unique<CommandTable>(services_, runtime_);
    table_->add(audio_command_rows());
  }
  void TearDown() override {
    table_.reset();
    server_.reset();
  }

  Answer call(const std::string& name) {
    std::promise<Answer> answer;
    EXPECT_TRUE(table_->invoke(CommandCall{name, OrderedJson::object(), "main", [&](Answer a) { answer.set_value(std::move(a)); }}));
    return answer.get_future().get();  // synchronous commands answer before invoke returns
  }

  std::unique_ptr<platform::testing::SoundServer> server_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  runtime::Runtime runtime_{runtime::Runtime::Options{1, 1}};
  Services services_;
  std::unique_ptr<CommandTable> table_;
};

OrderedJson entry(const std::string& index, const std::string& name, bool is_default = false) {
  return {{"index", index}, {"name", name}, {"is_default", is_default}};
}

TEST_F(SoundServerDevices, ListsTheServersDevicesAfterTheDefaultEntry) {
  EXPECT_EQ(call("get_available_microphones"),
            Answer(OrderedJson::array({entry("default", "Default", true), entry("0", "Desk Mic")})));
  EXPECT_EQ(call("get_available_output_devices"),
            Answer(OrderedJson::array({entry("default", "Default", true), entry("0", "Speakers")})));

  ASSERT_TRUE(server_->plug_microphone("usb", "USB Mic", 16000).has_value());
  ASSERT_TRUE(server_->set_default_source("usb").has_value());
  const auto expected =
      Answer(OrderedJson::array({entry("default", "Default", true), entry("0", "Desk Mic"), entry("1", "USB Mic")}));
  Answer listed;
  for (int i = 0; i < 6000 && (listed = call("get_available_microphones")) != expected; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(listed, expected);
  // A microphone is not an output.
  EXPECT_EQ(call("get_available_output_devices"),
            Answer(OrderedJson::array({entry("default", "Default", true), entry("0", "Speakers")})));
}

}  // namespace
}  // namespace vireth::commands
