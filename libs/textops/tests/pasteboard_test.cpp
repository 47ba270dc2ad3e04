// Tests of the clipboard snapshot, the marked writes and the restore rule.
#include "textops/pasteboard.h"

#include <thread>

#include "sim_fixture.h"

namespace vireth::textops {
namespace {

using platform::PasteboardItem;

class Clipboard : public SimDesk {
 protected:
  platform::Pasteboard& pb() { return p().pasteboard(); }
  std::vector<PasteboardItem> now() { return *pb().items(); }
};

const std::vector<PasteboardItem> kUserItems = {
    {{{platform::kPlainTextType, "plain"}, {platform::kRtfType, std::string("{\\rtf1 \0x}", 10)}}},
    {{{platform::kPlainTextType, ""}}}};

TEST_F(Clipboard, MarkedWriteHoldsTheTypesInOrder) {
  const auto count = write_text_to_pasteboard(pb(), "text", std::string("<b>t</b>"), std::string("{\\rtf1 t}"), true);
  EXPECT_EQ(count, pasteboard_change_count(pb()));
  const auto items = now();
  ASSERT_EQ(items.size(), 1u);
  std::vector<std::string> types;
  for (const auto& e : items[0].entries) types.push_back(e.type);
  EXPECT_EQ(types, (std::vector<std::string>{platform::kPlainTextType, platform::kRtfType, platform::kHtmlType,
                                             platform::kTransientType, platform::kConcealedType}));
  EXPECT_EQ(pasteboard_html(pb()), "<b>t</b>");
  EXPECT_EQ(pasteboard_data(pb(), platform::kTransientType), "");
  EXPECT_EQ(pasteboard_data(pb(), "public.png"), std::nullopt);
}

TEST_F(Clipboard, RestoreBringsBackEveryItemWithItsExactBytes) {
  write_pasteboard(pb(), kUserItems);
  PasteboardRestore restore;
  restore.save_once(pb());
  restore.written(write_text_to_pasteboard(pb(), "dictated", std::nullopt, std::nullopt, true));
  restore.save_once(pb());  // later writes keep the first snapshot
  restore.written(write_text_to_pasteboard(pb(), "again", std::nullopt, std::nullopt, true));
  restore_pasteboard_if_unchanged(pb(), restore);
  EXPECT_EQ(now(), kUserItems);
}

TEST_F(Clipboard, NoRestoreWithoutOurWriteOrAfterSomeoneElses) {
  write_pasteboard(pb(), kUserItems);
  PasteboardRestore saved;
  saved.save_once(pb());
  write_text_to_pasteboard(pb(), "dictated", std::nullopt, std::nullopt, true);
  restore_pasteboard_if_unchanged(pb(), saved);  // never reached state written
  EXPECT_EQ(pasteboard_plain_text(pb()), "dictated");

  PasteboardRestore written;
  written.save_once(pb());
  written.written(write_text_to_pasteboard(pb(), "ours", std::nullopt, std::nullopt, true));
  write_text_to_pasteboard(pb(), "copied elsewhere", std::nullopt, std::nullopt, false);
  restore_pasteboard_later(pb(), written, std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(pasteboard_plain_text(pb()), "copied elsewhere");
}

TEST_F(Clipboard, HandsOffWritesNothingAndRestoresNothing) {
  write_pasteboard(pb(), kUserItems);
  PasteboardRestore restore;
  restore.save_once(pb());
  restore.written(write_text_to_pasteboard(pb(), "ours", std::nullopt, std::nullopt, true));
  HANDS_OFF = true;
  EXPECT_EQ(write_text_to_pasteboard(pb(), "x", std::nullopt, std::nullopt, true), -1);
  restore_pasteboard_if_unchanged(pb(), restore);
  EXPECT_EQ(pasteboard_plain_text(pb()), "ours");
}

TEST_F(Clipboard, UnavailableClipboardAndTheProbe) {
  desktop().edit([](platform::SimDesktopState& s) { s.pasteboard_available = false; });
  EXPECT_TRUE(snapshot_pasteboard(pb()).empty());
  EXPECT_EQ(pasteboard_change_count(pb()), -1);
  EXPECT_EQ(write_text_to_pasteboard(pb(), "x", std::nullopt, std::nullopt, true), -1);
  EXPECT_EQ(pasteboard_plain_text(pb()), std::nullopt);
  const auto probe = probe_text();
  EXPECT_TRUE(probe.starts_with("\u2063vireth-probe-"));
  EXPECT_TRUE(probe.ends_with("-" + std::to_string(getpid()) + "\u2063"));
  EXPECT_EQ(lenient_utf8("a\xff"), "a\uFFFD");
}

}  // namespace
}  // namespace vireth::textops
