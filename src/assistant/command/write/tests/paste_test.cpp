// Paste with read-back on the simulated desktop: the paste and its records, a dropped first paste
// pasted once more, a blank text without a watch, the refused paste methods and targets, the Right
// arrow first, and the box confirmation.
#include "assistant/command/write/paste.h"

#include "assistant/command/write/tests/write_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::write {
namespace {

constexpr std::string_view kPastedOnceMore = "Paste: the field did not change; pasting once more";

class PasteTest : public testing::WriteFixture {
 protected:
  std::vector<std::string> key_log() {
    return desktop().edit([](platform::SimDesktopState& s) { return s.key_log; });
  }
  std::size_t log_count(std::string_view message) {
    std::size_t n = 0;
    for (const auto& r : capture.records(kLogTarget)) n += r.message == message;
    return n;
  }
  PasteServices services{sim.platform(), keys, records, world.clock_, settings::PasteMethod::CtrlV, std::chrono::milliseconds(0)};
  log::Capture capture{log::Level::info};
};

TEST_F(PasteTest, PastesAndRecordsTheInsertion) {
  EXPECT_TRUE(paste_with_readback(services, "See you at noon.", false));
  EXPECT_EQ(field_text(), "See you at noon.");
  EXPECT_EQ(log_count(kPastedOnceMore), 0u);
  const auto last = records.last_insertion();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "See you at noon.");
  EXPECT_EQ(last->pid, 100);
  EXPECT_EQ(last->bundle_id, "com.example.notes");
  EXPECT_TRUE(last->by_command);
  EXPECT_FALSE(last->dictation_id);
  EXPECT_TRUE(records.take_insertion_target());
}

TEST_F(PasteTest, ADroppedFirstPasteIsSentOnceMore) {
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 1; });
  EXPECT_TRUE(paste_with_readback(services, "See you at noon.", false));
  EXPECT_EQ(field_text(), "See you at noon.");
  EXPECT_EQ(log_count(kPastedOnceMore), 1u);
  EXPECT_EQ(log_count("Paste: not read back after the second paste"), 0u);
}

TEST_F(PasteTest, ATextThatNeverShowsIsStillPasted) {
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 2; });
  EXPECT_TRUE(paste_with_readback(services, "See you at noon.", false));
  EXPECT_EQ(field_text(), "");
  EXPECT_EQ(log_count(kPastedOnceMore), 1u);
  EXPECT_EQ(log_count("Paste: not read back after the second paste"), 1u);
}

TEST_F(PasteTest, ABlankTextIsPastedWithoutAWatch) {
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 1; });
  EXPECT_TRUE(paste_with_readback(services, " \n ", false));
  EXPECT_EQ(log_count(kPastedOnceMore), 0u);
}

TEST_F(PasteTest, RefusedMethodsAndTargetsPasteNothing) {
  for (const auto method : {settings::PasteMethod::Direct, settings::PasteMethod::None,
                            settings::PasteMethod::ExternalScript}) {
    services.paste_method = method;
    EXPECT_FALSE(paste_with_readback(services, "text", false));
  }
  services.paste_method = settings::PasteMethod::CtrlV;
  desktop().edit([](platform::SimDesktopState& s) { s.apps.front().app_id = "org.keepassxc.keepassxc"; });
  EXPECT_FALSE(paste_with_readback(services, "text", false));
  desktop().edit([](platform::SimDesktopState& s) {
    s.apps.front().app_id = "com.example.notes";
    s.apps.front().fields[0].subrole = "AXSecureTextField";
  });
  EXPECT_FALSE(paste_with_readback(services, "text", false));
  EXPECT_TRUE(key_log().empty());
  EXPECT_FALSE(records.last_insertion());
}

TEST_F(PasteTest, RightArrowGoesFirst) {
  EXPECT_TRUE(paste_with_readback(services, "after", true));
  const auto log = key_log();
  const auto right = std::find(log.begin(), log.end(), "click Right");
  ASSERT_NE(right, log.end());
  EXPECT_NE(std::find_if(right, log.end(), [](const std::string& l) { return l.starts_with("click key"); }), log.end());
}

TEST_F(PasteTest, ConfirmInTheBox) {
  EXPECT_EQ(paste_and_confirm(services, "Thanks, Sam.", false, true), (PasteConfirm{true, true}));
  desktop().edit([](platform::SimDesktopState& s) { s.lost_clicks = 2; });
  EXPECT_EQ(paste_and_confirm(services, "Another line here.", false, true), (PasteConfirm{true, false}));
  EXPECT_EQ(log_count("Reply: not read back in the box after the paste"), 1u);
  services.paste_method = settings::PasteMethod::Direct;
  EXPECT_EQ(paste_and_confirm(services, "x", false, true), (PasteConfirm{false, false}));
}

}  // namespace
}  // namespace vireth::command::write
