// The rows of the overlay, voice commands, answer card and reading aloud owners, called with no
// overlay, recording, card or voice about: each decodes its declared arguments as every command
// does and answers its empty value (screen capture access as the simulated system gives it).
#include <algorithm>
#include <filesystem>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "assistant/command/entry.h"
#include "core/app/app_handle.h"
#include "core/bridge/stand_in.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/sim.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

class StandInCommands : public ::testing::Test {
 protected:
  StandInCommands() {
    // The answer card's rows are real commands: they reach the application handle, and with no
    // card shown they answer as their stand-ins did.
    const auto root = std::filesystem::path(::testing::TempDir()) / "stand_in_commands";
    store_ = std::make_unique<settings::SettingsStore>(settings::StoreContext{root / "data" / "vireth"});
    facts_ = std::make_unique<machine_facts::ComputerFacts>(sim_.platform().machine(), "0.0.0");
    handle_ = std::make_unique<app::AppHandle>(*store_, *facts_);
    services_.add_unowned(*handle_);
    services_.add_unowned(sim_.platform());
    services_.add_unowned(runtime_);
    for (const auto rows : {overlay_command_rows(), voice_command_rows(),
                            answer_command_rows(), reading_aloud_command_rows()}) {
      table_.add(rows);
      for (const auto& row : rows) names_.insert(std::string(row.name));
    }
  }

  Answer call(const std::string& name, OrderedJson arguments) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(table_.invoke(CommandCall{name, std::move(arguments), "main", [answer](Answer a) { answer->set_value(std::move(a)); }}))
        << name;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
    return future.get();
  }

  platform::SimPlatform sim_;
  std::unique_ptr<settings::SettingsStore> store_;
  std::unique_ptr<machine_facts::ComputerFacts> facts_;
  std::unique_ptr<app::AppHandle> handle_;
  Services services_;
  runtime::Runtime runtime_{runtime::Runtime::Options{2, 1}};
  CommandTable table_{services_, runtime_};
  std::set<std::string> names_;
};

TEST_F(StandInCommands, EachAnswersItsEmptyValueOrThatItIsNotAvailable) {
  const OrderedJson none = OrderedJson::object();
  const OrderedJson null;
  const struct {
    std::string name;
    OrderedJson arguments;
    Answer answer;
  } cases[] = {
      // The recording overlay.
      {"overlay_hold_result", {{"ms", 1200}}, null},
      // Voice commands.
      {"toggle_command_mode", none, false},
      {"undo_inserted", none, false},
      // The answer card, the Ask page and screen reading.
      {"answer_copy", {{"id", 1}}, false},
      {"answer_copy_subject", {{"id", 1}}, false},
      {"answer_insert", {{"id", 1}}, false},
      {"answer_insert_option", {{"index", 0}}, false},
      {"answer_replace", {{"id", 1}}, false},
      {"answer_text", {{"id", 1}}, null},
      {"answer_discard", none, null},
      {"answer_undo_discard", none, false},
      {"answer_minimise", none, false},
      {"answer_bring_back", none, false},
      {"answer_reopen", none, null},
      {"answer_more", none, null},
      {"answer_chip", {{"code", "translate"}, {"language", "de"}}, false},
      {"answer_follow_up", {{"text", "and tomorrow?"}}, false},
      {"answer_card_typing", {{"on", true}}, false},
      {"answer_card_mic", none, null},
      {"answer_card_pointer", {{"inside", true}, {"clicked", false}}, null},
      {"answer_search_web", {{"id", 1}}, false},
      {"answer_lookup_online", none, false},
      {"answer_translate_online", none, false},
      {"answer_card_test_rects", none, OrderedJson::array()},
      {"answer_card_report_rects",
       {{"seq", 4},
        {"rects", OrderedJson::array({{{"name", "copy"}, {"x", 1}, {"y", 2.5}, {"w", 30}, {"h", 12}},
                                      OrderedJson::array({"insert", 1, 2, 3, 4})})}},
       null},
      {"ask_page_open", {{"on", true}}, null},
      {"ask_page_send", {{"text", "what is new?"}}, false},
      {"ask_page_new", none, null},
      {"ask_page_continue", {{"historyId", 12}}, false},
      {"ask_page_mic", none, null},
      {"history_continue", {{"id", 12}}, false},
      {"history_insert", {{"id", 12}}, false},
      {"history_listen", {{"id", 12}}, false},
      // The simulated system asks no permission for screen capture.
      {"screen_permission_status", none, "not_needed"},
      {"screen_request_permission", none, true},
      {"screen_open_permission_settings", none, false},
      // Reading aloud.
      {"voice_speak", {{"id", 1}}, false},
      {"voice_pause", none, false},
      {"voice_resume", none, false},
      // No resource folder was installed: the voice counts as not installed.
      {"voice_natural_info", none,
       OrderedJson::parse(R"({"status":"not_installed","problem":null,)"
                          R"("first_sound_ms":null,"default_voice":"am_michael",)"
                          R"("voices":["am_michael","af_heart","bf_emma","bm_george"]})")},
      {"voice_preview", {{"text", "Hello there."}}, false},
      {"voice_natural_download", none, false},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.name, c.arguments), c.answer) << c.name;
    covered.insert(c.name);
  }
  EXPECT_EQ(covered, names_) << "every row is in the table above";
}

TEST_F(StandInCommands, ScreenCaptureAccessFollowsThePlatform) {
  const OrderedJson none = OrderedJson::object();
  for (const auto& [state, granted] : {std::pair{"not_granted", false}, std::pair{"granted", true}}) {
    sim_.state().screen->edit([&](platform::SimScreenState& s) { s.permission = state; });
    EXPECT_EQ(call("screen_permission_status", none), OrderedJson(state));
    EXPECT_EQ(call("screen_request_permission", none), OrderedJson(granted)) << state;
  }
}

TEST_F(StandInCommands, DeclaredArgumentsAreDecodedFirst) {
  const auto refusal = [](const std::string& key, const std::string& command, const std::string& cause) {
    return Answer(std::unexpected(invalid_args(key, command, cause)));
  };
  const struct {
    std::string name;
    OrderedJson arguments;
    Answer answer;
  } cases[] = {
      {"voice_speak", {{"ID", 1}}, refusal("id", "voice_speak", "command voice_speak missing required key id")},
      {"voice_speak", {{"id", -1}}, refusal("id", "voice_speak", "invalid value: integer `-1`, expected u64")},
      {"ask_page_continue", {{"history_id", 12}}, refusal("historyId", "ask_page_continue",
                                                          "command ask_page_continue missing required key historyId")},
      {"answer_insert_option", {{"index", 4294967296}}, refusal("index", "answer_insert_option",
                                                                "invalid value: integer `4294967296`, expected u32")},
      {"answer_card_report_rects", {{"seq", 1}, {"rects", "none"}}, refusal("rects", "answer_card_report_rects",
                                                                           "invalid type: string \"none\", expected a sequence")},
      {"answer_card_report_rects", {{"seq", 1}, {"rects", OrderedJson::array({{{"name", "copy"}}})}},
       refusal("rects", "answer_card_report_rects", "a TestRect is an object {name, x, y, w, h} or five values")},
      // An answer's request id is a signed 64-bit integer: a negative one names no answer.
      {"answer_copy", {{"id", -1}}, false},
      {"answer_search_web", {{"id", -7}}, false},
      {"answer_text", {{"id", -1}}, OrderedJson(nullptr)},
      {"answer_insert", {{"id", 9223372036854775808ull}}, refusal("id", "answer_insert",
                                                                 "invalid value: integer `9223372036854775808`, expected i64")},
      {"answer_card_report_rects", {{"seq", -1}, {"rects", OrderedJson::array()}}, OrderedJson(nullptr)},
      // An optional argument left out or sent as null, and extra members, change nothing.
      {"answer_chip", {{"code", "more"}}, false},
      {"answer_chip", {{"code", "more"}, {"language", nullptr}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.arguments), c.answer) << c.name << " " << c.arguments.dump();
}

TEST(AnswerCommandRows, AreRegisteredInTheCardsOrder) {
  const std::vector<std::string_view> card_order = {
      "answer_copy", "answer_copy_subject", "answer_insert", "answer_discard", "answer_more", "answer_chip",
      "answer_card_typing", "answer_follow_up", "answer_card_mic", "ask_page_open", "ask_page_send", "ask_page_new",
      "ask_page_continue", "ask_page_mic", "answer_replace", "answer_reopen", "answer_search_web",
      "answer_translate_online", "answer_insert_option", "answer_text", "answer_minimise", "answer_bring_back",
      "answer_undo_discard", "answer_lookup_online", "answer_card_pointer", "answer_card_test_rects",
      "answer_card_report_rects", "history_continue", "history_insert", "history_listen"};
  std::vector<std::string_view> registered;
  for (const auto& row : answer_command_rows())
    if (std::ranges::find(card_order, row.name) != card_order.end()) registered.push_back(row.name);
  EXPECT_EQ(registered, card_order);
}

TEST(StandInValues, EmptyValuesFollowTheResultTypeWords) {
  EXPECT_EQ(empty_value("boolean"), false);
  EXPECT_EQ(empty_value("string"), "");
  EXPECT_EQ(empty_value("int64"), 0);
  EXPECT_EQ(empty_value("list of TestRect"), OrderedJson::array());
  EXPECT_EQ(empty_value("list of string or null"), OrderedJson());
  EXPECT_EQ(empty_value("UpdatedNote or null"), OrderedJson());
  EXPECT_EQ(empty_value("KnowledgeStatus"), OrderedJson());
}

TEST_F(StandInCommands, CommandModeSwitchesWhileTheRegisteredRecorderRecords) {
  std::atomic<bool> flag{false};
  bool recording = false;
  command::CommandModeSwitch mode{flag};
  mode.is_recording = [&] { return recording; };
  services_.add_unowned(mode);
  EXPECT_EQ(call("toggle_command_mode", OrderedJson::object()), Answer(false));
  recording = true;
  EXPECT_EQ(call("toggle_command_mode", OrderedJson::object()), Answer(true));
  EXPECT_TRUE(flag);
  EXPECT_EQ(call("toggle_command_mode", OrderedJson::object()), Answer(false));
  EXPECT_FALSE(flag);
}

}  // namespace
}  // namespace vireth::commands
