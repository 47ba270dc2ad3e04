// The answer card's copy and insert keys on the simulated pasteboard: the preconditions, plain
// text and HTML flavours, a failed write, the insertion's late result.
#include <gtest/gtest.h>

#include "transcription/transcription_manager/answer_card_keys.h"
#include "platform/sim_desktop.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;

struct KeysRig {
  std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>();
  std::unique_ptr<platform::Pasteboard> pasteboard = platform::sim_pasteboard_service(desktop);
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> sink = std::make_shared<events::RecordingSink>();
  AnswerCardShared card;
  std::vector<std::string> inserted;
  std::mutex inserted_mutex;
  AnswerCardKeys keys;

  KeysRig() {
    bus.add_sink(sink);
    keys = {&card, pasteboard.get(), &bus, [this](const std::string& text) {
              std::lock_guard lock(inserted_mutex);
              inserted.push_back(text);
              return true;
            }};
    card.card = {true, CardState::Open, true, {"a2", "**Done**: the list\n- one\n- two"}, {{"a1", "plain answer"}}, {}};
    card.card_keys = true;
    card.pointer_inside = true;
  }
  std::vector<std::string> results() const {
    std::vector<std::string> out;
    for (const auto& e : sink->named("answer-card-key-result")) out.push_back(*e.window + " " + e.payload.dump());
    return out;
  }
};

TEST(AnswerCardKeys, CopyWritesPlainTextAndHtml) {
  KeysRig rig;
  answer_card_key_action(rig.keys, "copy");
  EXPECT_EQ(rig.results(), std::vector<std::string>{R"(answer_card ["copy",true])"});
  const auto items = rig.pasteboard->items().value();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].entries.size(), 2u);
  EXPECT_EQ(items[0].entries[0], (platform::PasteboardEntry{platform::kPlainTextType, "Done: the list\n- one\n- two"}));
  EXPECT_EQ(items[0].entries[1],
            (platform::PasteboardEntry{platform::kHtmlType, "<p><b>Done</b>: the list</p><ul><li>one</li><li>two</li></ul>"}));
  EXPECT_TRUE(rig.card.card.last_interaction.has_value());

  // An earlier plain answer goes as plain text only.
  EXPECT_TRUE(copy_answer(rig.keys, "a1"));
  EXPECT_EQ(rig.pasteboard->items().value()[0].entries,
            (std::vector<platform::PasteboardEntry>{{platform::kPlainTextType, "plain answer"}}));
  EXPECT_FALSE(copy_answer(rig.keys, "gone"));
}

TEST(AnswerCardKeys, PressesOutsideTheirConditionsDoNothing) {
  const std::vector<std::function<void(KeysRig&)>> spoil = {
      [](KeysRig& r) { r.card.pointer_inside = false; },
      [](KeysRig& r) { r.card.card_keys = false; },
      [](KeysRig& r) { r.card.card.state = CardState::Minimised; },
      [](KeysRig& r) { r.card.card.done = false; },
      [](KeysRig& r) { r.card.card.exists = false; },
  };
  for (size_t i = 0; i < spoil.size(); ++i) {
    KeysRig rig;
    spoil[i](rig);
    answer_card_key_action(rig.keys, "copy");
    answer_card_key_action(rig.keys, "insert");
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(rig.results().empty()) << i;
    EXPECT_TRUE(rig.pasteboard->items().value().empty()) << i;
  }
  KeysRig rig;
  answer_card_key_action(rig.keys, "paste");
  EXPECT_TRUE(rig.results().empty());
}

TEST(AnswerCardKeys, AFailedWriteReportsFalse) {
  KeysRig rig;
  rig.desktop->edit([](platform::SimDesktopState& s) { s.failing_pasteboard_writes = 1; });
  answer_card_key_action(rig.keys, "copy");
  EXPECT_EQ(rig.results(), std::vector<std::string>{R"(answer_card ["copy",false])"});
}

TEST(AnswerCardKeys, InsertReportsFromItsOwnThread) {
  KeysRig rig;
  const auto pressed = std::chrono::steady_clock::now();
  answer_card_key_action(rig.keys, "insert");
  EXPECT_TRUE(rig.results().empty());  // the key thread returns at once
  ASSERT_TRUE(rig.sink->wait_for("answer-card-key-result", 1, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, 80ms);
  EXPECT_EQ(rig.results(), std::vector<std::string>{R"(answer_card ["insert",true])"});
  std::lock_guard lock(rig.inserted_mutex);
  EXPECT_EQ(rig.inserted, std::vector<std::string>{"**Done**: the list\n- one\n- two"});
}

}  // namespace
}  // namespace vireth::transcription
