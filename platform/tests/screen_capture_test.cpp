// Window pictures and recognised text of the simulated platform, the window list it reports,
// and PNG bytes made in memory; the Linux recogniser's reading of a drawn line.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/linux.h"
#include "platform/png_image.h"
#include "platform/sim.h"

namespace vireth::platform {
namespace {

TEST(SimScreenCapture, PicturesByWindowNumberAndTheRecognisedPieces) {
  SimPlatform sim;
  auto& capture = sim.platform().screen_capture();
  const WindowImage picture{2, 1, {1, 2, 3, 255, 4, 5, 6, 255}};
  sim.state().screen->edit([&](SimScreenState& s) {
    s.windows[77] = picture;
    s.pieces = std::vector<TextObservation>{{"Total", 0.1, 0.2, 0.3, 0.05}};
  });
  EXPECT_EQ(capture.capture_window(77), picture);
  EXPECT_FALSE(capture.capture_window(78));
  const auto pieces = capture.recognise_text(picture, true);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(pieces->front().text, "Total");
  EXPECT_EQ(capture.permission_status(), "not_needed");
  sim.state().screen->edit([](SimScreenState& s) {
    EXPECT_EQ(s.captures, 2);
    EXPECT_EQ(s.corrections, std::vector<bool>{true});
    s.pieces.reset();
    s.permission = "not_granted";
  });
  EXPECT_FALSE(capture.recognise_text(picture, false));
  EXPECT_EQ(capture.permission_status(), "not_granted");
}

// The recogniser reads on the caller's thread alone: a team of threads of its own, spinning while
// they wait for each other, took half a minute for a panel's line on a computer whose processors
// were all busy.
TEST(LinuxScreenCapture, ReadsALineOnTheCallingThreadAlone) {
  constexpr int kWidth = 480, kHeight = 60;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 28);
  cairo_move_to(cr, 12, 40);
  cairo_show_text(cr, "Thinking about Rome");
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  WindowImage picture{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* from = data + y * stride + x * 4;  // B, G, R, unused
      auto* to = &picture.rgba[(std::size_t(y) * kWidth + x) * 4];
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = 255;
    }
  cairo_surface_destroy(surface);

  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  auto linux_platform = make_linux_platform();
  auto& capture = linux_platform->screen_capture();
  const auto before = threads();
  const auto words = capture.recognise_text(picture, false);
  ASSERT_TRUE(words);
  std::string read;
  for (const auto& word : *words) read += word.text + " ";
  EXPECT_NE(read.find("Thinking"), std::string::npos) << read;
  EXPECT_NE(read.find("Rome"), std::string::npos) << read;
  EXPECT_EQ(threads(), before) << "the recogniser started threads of its own";
}

TEST(SimScreenCapture, TheWindowListGivesOwnersTitlesAndNumbersFrontFirst) {
  SimPlatform sim;
  sim.state().desktop->edit([](SimDesktopState& s) {
    auto front = sim_text_app(20, "org.example.a", "A");
    front.window_number = 2001;
    auto hidden = sim_text_app(21, "org.example.b", "B");
    hidden.hidden = true;
    auto back = sim_text_app(22, "org.example.c", "C");
    back.window_number = 2003;
    s.apps = {front, hidden, back};
  });
  const auto list = sim.platform().desktop().window_list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pid, 20);
  EXPECT_EQ(list[0].window_number, 2001);
  EXPECT_EQ(list[0].title, std::optional<std::string>("A"));
  EXPECT_EQ(list[1].window_number, 2003);
  EXPECT_EQ(sim.platform().desktop().front_window_owner()->window_number, 2001);
}

TEST(SimScreenCapture, TreeNodesReportFramesAndRangedValues) {
  auto app = sim_app_from_json(R"({"pid": 30, "window": {"role": "AXWindow", "frame": [1, 2, 300, 200], "children": [
      {"role": "AXScrollBar", "value": 0.25},
      {"role": "AXScrollBar", "value": 0.5, "children": []}]}})");
  ASSERT_TRUE(app) << app.error();
  app->nodes[2].value_refused = true;
  SimPlatform sim;
  sim.state().desktop->edit([&](SimDesktopState& s) { s.apps.push_back(*app); });
  const auto window = sim.platform().desktop().focused_window(30);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->frame(), (ElementFrame{1, 2, 300, 200}));
  EXPECT_FALSE(window->value_fraction());
  auto bars = window->children();
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_TRUE(bars[0]->set_value_fraction(1.5));
  EXPECT_EQ(bars[0]->value_fraction(), 1.0);
  EXPECT_FALSE(bars[1]->set_value_fraction(0.9));
  EXPECT_EQ(bars[1]->value_fraction(), 0.5);
  EXPECT_FALSE(sim_app_from_json(R"({"window": {"frame": [1, 2]}})"));
}

TEST(PngBytes, EncodedInMemoryTheyDecodeToThePicture) {
  TrayImage image{3, 2, {}};
  for (std::uint8_t i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10));
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  const auto bytes = encode_png(image);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto file = std::filesystem::path(::testing::TempDir()) / "encoded.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const auto back = read_png(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, image);
  EXPECT_FALSE(encode_png(TrayImage{}));
  EXPECT_FALSE(encode_png(TrayImage{2, 2, {1, 2, 3}}));
}

}  // namespace
}  // namespace vireth::platform
