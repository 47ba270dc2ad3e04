// Paste with read-back on the simulated desktop: the paste and its records, a dropped first paste
// pasted once more, a blank text without a watch, the refused paste methods and targets, the Right
// arrow first, the box confirmation, the paste form each application takes and the key map
// rebuilt for the current layout before the first chord.
#include "assistant/write/paste.h"

#include <atomic>
#include <thread>

#include "assistant/write/tests/write_fixture.h"
#include "core/logging/log.h"
#include "core/runtime/runtime.h"
#include "textops/key_chords.h"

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

// A paste the application takes at once, glued to the word before it, so that the watch never
// sees its words apart: the field changed since before the paste, and the text goes in once.
TEST_F(PasteTest, APasteTakenButNotSeenIsNotSentAgain) {
  desktop().edit([](platform::SimDesktopState& s) {
    auto& field = s.apps.front().fields[0];
    field.value = u"The total is.";
    field.styles.assign(field.value.size(), {});
    field.anchor = field.focus = static_cast<std::int64_t>(field.value.size());
  });
  EXPECT_TRUE(paste_with_readback(services, "12", false));
  EXPECT_EQ(field_text(), "The total is.12");
  EXPECT_EQ(log_count(kPastedOnceMore), 0u);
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

// The pasteboard items the paste left; the user's clipboard comes back only a second later.
std::vector<platform::PasteboardItem> pasted_items(platform::SimDesktop& desktop) {
  return desktop.edit([](platform::SimDesktopState& s) { return s.pasteboard; });
}

std::optional<std::string> item_form(const std::vector<platform::PasteboardItem>& items, std::string_view type) {
  for (const auto& item : items)
    for (const auto& entry : item.entries)
      if (entry.type == type) return entry.data;
  return std::nullopt;
}

TEST_F(PasteTest, EachApplicationGetsTheFormItsProfileTakes) {
  struct Case {
    std::string app_id;
    std::string title;
    std::optional<std::string> url;
    bool html;
  };
  const std::vector<Case> cases = {
      {"com.apple.notes", "Notes", std::nullopt, true},
      {"com.google.chrome", "Plan - Google Docs", std::nullopt, true},
      {"com.google.chrome", "Untitled", "https://docs.google.com/document/d/abc/edit", true},
      {"com.google.chrome", "Untitled", "https://example.com/form", false},
      {"com.example.notes", "Notes", std::nullopt, false},
  };
  services.restore_delay = std::chrono::milliseconds(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_id + " " + c.title);
    desktop().edit([&](platform::SimDesktopState& s) {
      s.apps.front().app_id = c.app_id;
      s.apps.front().window_title = c.title;
      auto& field = s.apps.front().fields[0];
      field.value.clear();
      field.styles.clear();
      field.anchor = field.focus = 0;
    });
    services.focused_url = [&c] { return c.url; };
    ASSERT_TRUE(paste_with_readback(services, "Meet **Sam** at noon.", false));
    const auto items = pasted_items(desktop());
    const auto html = item_form(items, platform::kHtmlType);
    EXPECT_EQ(item_form(items, platform::kPlainTextType), "Meet Sam at noon.");
    EXPECT_EQ(field_text(), "Meet Sam at noon.");
    EXPECT_EQ(records.last_insertion()->text, "Meet Sam at noon.");
    EXPECT_EQ(html.has_value(), c.html);
    if (c.html && html) EXPECT_NE(html->find("<b>Sam</b>"), std::string::npos) << *html;
    // The application shows the name bold only from the HTML form.
    const bool bold = desktop().edit([](platform::SimDesktopState& s) { return s.apps.front().fields[0].styles.at(5).bold; });
    EXPECT_EQ(bold, c.html);
  }
}

TEST_F(PasteTest, TheKeyMapIsRebuiltBeforeTheFirstChord) {
  std::vector<std::size_t> keys_sent_before;
  services.rebuild_key_map = [&] { keys_sent_before.push_back(key_log().size()); };
  ASSERT_TRUE(paste_with_readback(services, "after", true));
  EXPECT_EQ(keys_sent_before, std::vector<std::size_t>{0});
  EXPECT_FALSE(key_log().empty());
}

// The user switched layouts since the last chord: V now sits where X was. The map is rebuilt on
// the main thread (this test's), so the chord still pastes instead of cutting.
TEST_F(PasteTest, APasteAfterALayoutSwitchStillPastes) {
  // The key map is the process's: the next tests get the US one back.
  auto back_to_us = [this] {
    desktop().edit([](platform::SimDesktopState& s) {
      s.layout[9] = {U'v', U'v'};
      s.layout[7] = {U'x', U'x'};
    });
    textops::refresh_key_map(*keys.keyboard);
  };
  textops::refresh_key_map(*keys.keyboard);  // the map of the layout the last chord used
  desktop().edit([](platform::SimDesktopState& s) {
    s.layout[9] = {U'x', U'x'};
    s.layout[7] = {U'v', U'v'};
  });
  runtime::LoopMainThread main;
  services.rebuild_key_map = [&] { rebuild_key_map_on_main(main, keys); };
  std::atomic<bool> done = false;
  bool pasted = false;
  std::thread worker([&] {
    pasted = paste_with_readback(services, "Bonjour Sam.", false);
    done = true;
  });
  while (!done) main.run_for(std::chrono::milliseconds(10));
  worker.join();
  EXPECT_TRUE(pasted);
  EXPECT_EQ(field_text(), "Bonjour Sam.");
  back_to_us();
}

}  // namespace
}  // namespace vireth::command::write
