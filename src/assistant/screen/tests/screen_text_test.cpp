// The window's text through accessibility walks and through recognised pieces, the picture for
// the language model, and the word rules of screen requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assistant/screen/window_text.h"
#include "assistant/screen/screen_read.h"
#include "platform/png_image.h"
#include "platform/sim.h"

namespace vireth::screen {
namespace {

using platform::TextObservation;

// A window of the simulated desktop from the tree `window` (JSON).
struct TreeWindow {
  explicit TreeWindow(const std::string& window) {
    auto app = platform::sim_app_from_json(R"({"pid": 20, "app_id": "org.example.page", "title": "Page", "window": )" + window + "}");
    EXPECT_TRUE(app.has_value()) << app.error();
    sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.push_back(std::move(*app)); });
  }
  std::unique_ptr<platform::AccessibleElement> element() { return sim.platform().desktop().focused_window(20); }
  std::optional<WindowText> read() { return read_window_text(*element()); }
  platform::SimPlatform sim;
};

TEST(WindowText, TheWalkKeepsRowsStaticTextsAndFieldsAndSkipsWhatIsNotText) {
  const struct {
    const char* what;
    std::string window;
    std::optional<std::string> text;
    bool full_document;
  } cases[] = {
      {"a row's cells, a cell's two texts on one line",
       R"({"role": "AXWindow", "children": [{"role": "AXRow", "children": [
            {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "Name"}}]},
            {"role": "AXCell", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "Total"}},
                                            {"role": "AXStaticText", "attributes": {"AXValue": "12"}}]}]}]})",
       "Name\tTotal 12", false},
      {"a password field by role and by subrole, menus and scroll bars",
       R"({"role": "AXWindow", "children": [
            {"role": "AXSecureTextField", "text": "hunter2"},
            {"role": "AXTextField", "subrole": "AXSecureTextField", "text": "hunter3"},
            {"role": "AXMenuBar", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "File"}}]},
            {"role": "AXScrollBar", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "42%"}}]},
            {"role": "AXHeading", "attributes": {"AXValue": "Welcome"}}]})",
       "Welcome", false},
      {"a text area's value is the whole document",
       R"({"role": "AXWindow", "children": [{"role": "AXTextArea", "text": "Dear Ann,\nsee you at six."}]})",
       "Dear Ann,\nsee you at six.", true},
      {"a blank web area is walked, and stays no whole document",
       R"({"role": "AXWindow", "children": [{"role": "AXWebArea", "attributes": {"AXValue": "  "}, "children": [
            {"role": "AXGroup", "children": [{"role": "AXStaticText", "attributes": {"AXValue": "Article body"}}]},
            {"role": "AXTextField", "text": "search words"}]}]})",
       "Article body\nsearch words", false},
      {"nothing but blanks", R"({"role": "AXWindow", "children": [{"role": "AXTextField", "text": "   "}]})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    TreeWindow window(c.window);
    const auto read = window.read();
    ASSERT_EQ(read.has_value(), c.text.has_value()) << c.what;
    if (!read) continue;
    EXPECT_EQ(read->text, *c.text) << c.what;
    EXPECT_EQ(read->full_document, c.full_document) << c.what;
  }
}

TEST(WindowText, TheLargerWebAreaGivesTheWholeTextAndATieKeepsTheFirst) {
  TreeWindow larger(R"({"role": "AXWindow", "children": [
      {"role": "AXWebArea", "frame": [0, 0, 100, 100], "attributes": {"AXValue": "small page"}},
      {"role": "AXWebArea", "frame": [0, 0, 400, 300], "attributes": {"AXValue": "large \uFFFCpage"}}]})");
  const auto read = larger.read();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "large page");
  EXPECT_TRUE(read->full_document);

  TreeWindow tie(R"({"role": "AXWindow", "children": [
      {"role": "AXWebArea", "frame": [0, 0, 100, 100], "attributes": {"AXValue": "first page"}},
      {"role": "AXWebArea", "frame": [0, 0, 100, 100], "attributes": {"AXValue": "second page"}}]})");
  // Later siblings are taken first, so the one met first in the walk is the second in the list.
  EXPECT_EQ(tie.read()->text, "second page");
}

TEST(RecognisedText, PiecesBecomeLinesWithTabsBetweenFarApartPieces) {
  // Each piece "word" is 4 characters in 0.04 of the width: a character width is 0.01.
  const auto piece = [](std::string text, double x, double y, double h = 0.04) {
    return TextObservation{std::move(text), x, y, 0.01 * 4, h};
  };
  const struct {
    const char* what;
    std::vector<TextObservation> pieces;
    std::string text;
  } cases[] = {
      {"three character widths apart", {piece("Name", 0.1, 0.1), piece("Tota", 0.17, 0.1)}, "Name\tTota"},
      {"one character width apart", {piece("Good", 0.1, 0.1), piece("days", 0.15, 0.1)}, "Good days"},
      {"given out of order, on two lines", {piece("last", 0.1, 0.3), piece("next", 0.15, 0.1), piece("head", 0.1, 0.1)},
       "head next\nlast"},
      {"higher on the right, still one line", {piece("left", 0.1, 0.1), piece("up", 0.15, 0.085)}, "left up"},
      {"blank pieces dropped", {piece(" ", 0.1, 0.1), piece("only", 0.2, 0.2)}, "only"},
      {"no pieces", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_observations(c.pieces), c.text) << c.what;
}

TEST(RecognisedText, AnImageWithoutTextGivesAnEmptyTextAndNoRecogniserGivesNone) {
  platform::SimPlatform sim;
  const platform::WindowImage image{4, 4, std::vector<std::uint8_t>(64, 255)};
  EXPECT_EQ(ocr_window_image(sim.platform().screen_capture(), image, false), std::optional<std::string>(""));
  sim.state().screen->edit([](platform::SimScreenState& s) { s.pieces.reset(); });
  EXPECT_EQ(ocr_window_image(sim.platform().screen_capture(), image, true), std::nullopt);
  sim.state().screen->edit([](platform::SimScreenState& s) { EXPECT_EQ(s.corrections, (std::vector<bool>{false, true})); });
}

TEST(WindowPicture, TheLargerSideIsCutToTheLimitAndSmallerPicturesStayAsTheyAre) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "screen_png";
  std::filesystem::create_directories(dir);
  const struct {
    std::uint32_t w, h, want_w, want_h;
  } cases[] = {{2048, 1024, 1024, 512}, {800, 600, 800, 600}, {3000, 1, 1024, 1}};
  for (const auto& c : cases) {
    platform::WindowImage image{c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4, 0)};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i + 3] = 255;
    const auto png = bitmap_to_png(image, kPictureSide);
    ASSERT_TRUE(png) << c.w;
    const auto file = dir / "picture.png";
    std::ofstream(file, std::ios::binary).write(png->data(), static_cast<std::streamsize>(png->size()));
    const auto decoded = platform::read_png(file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.want_w);
    EXPECT_EQ(decoded->height, c.want_h);
  }
  EXPECT_FALSE(bitmap_to_png(platform::WindowImage{}, kPictureSide));
}

TEST(WindowPicture, ScalingAveragesThePixelsItCovers) {
  platform::WindowImage image{2, 1, {0, 0, 0, 255, 200, 100, 50, 255}};
  const auto scaled = scale_image(image, 1);
  ASSERT_EQ(scaled.width, 1u);
  EXPECT_EQ(scaled.rgba, (std::vector<std::uint8_t>{100, 50, 25, 255}));
}

TEST(ScreenWords, TranslationTargets) {
  const struct {
    const char* request;
    const char* language;
  } cases[] = {
      {"translate this into French please", "French"},
      {"translate this to my boss", "English"},
      {"translate this into Brazilian Portuguese", "Brazilian Portuguese"},
      {"translate this into german.", "German"},
      {"translate it", "English"},
      {"translate the page in the Spanish way", "Spanish"},
      {"translate this to the team", "English"},
  };
  for (const auto& c : cases) EXPECT_EQ(translation_target(c.request), c.language) << c.request;
}

TEST(ScreenWords, GenericRepliesAskForOptions) {
  EXPECT_TRUE(is_generic_reply("reply to this"));
  EXPECT_TRUE(is_generic_reply("Write a quick, polite reply to her message please"));
  EXPECT_TRUE(is_generic_reply("“Reply” to them"));
  EXPECT_FALSE(is_generic_reply("reply that I'll be there at six"));
  EXPECT_EQ(numbered_options_text({"Yes, see you then.", "Sorry, I can't."}), "1. Yes, see you then.\n\n2. Sorry, I can't.");
}

TEST(ScreenWords, EmailRepliesGetAGreetingAndASignOff) {
  EXPECT_EQ(email_reply("Thanks, Friday at ten works for me.", "Ann", "Tunde Bakare"),
            "Hi Ann,\n\nThanks, Friday at ten works for me.\n\nBest regards,\nTunde");
  EXPECT_EQ(email_reply("Hello Ann, I will send it today.", "", ""), "Hi,\n\nI will send it today.\n\nBest regards,");
  EXPECT_EQ(email_reply("Hire the second candidate.", "Ann", ""), "Hi Ann,\n\nHire the second candidate.\n\nBest regards,");
}

TEST(ScreenWords, ControlLinesAndPositions) {
  const platform::ElementFrame window{100, 100, 1000, 800};
  EXPECT_EQ(control_line("app button", "Export", {950, 110, 80, 30}, window), "app button \u201CExport\u201D \u2014 at the top right");
  EXPECT_EQ(position_word({550, 450, 100, 100}, window), "in the middle");
  EXPECT_EQ(position_word({100, 850, 50, 50}, window), "at the bottom left");
  EXPECT_EQ(position_word({0, 0, 1, 1}, {0, 0, 0, 10}), "on the screen");
  EXPECT_TRUE(is_private_identity("org.KeePassXC.KeePassXC"));
  EXPECT_TRUE(is_private_identity("/opt/Bitwarden/bitwarden"));
  EXPECT_FALSE(is_private_identity("org.gnome.TextEditor"));
  EXPECT_TRUE(has_visual_word("explain this chart"));
  EXPECT_TRUE(has_visual_word("what do these graphs show"));
  EXPECT_FALSE(has_visual_word("explain this paragraph"));
}

}  // namespace
}  // namespace vireth::screen
