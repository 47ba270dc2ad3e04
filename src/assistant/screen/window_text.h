// The window's text two ways: through accessibility (the whole window, or the part of a scroll
// area that shows now), and through text recognition of the window's picture, with the picture
// itself scaled down and encoded as PNG for the language model. Blocking; run on a worker.
// Every failed read counts as an absent attribute; the walks return what they gathered before a
// limit or their deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "platform/screen_capture.h"

namespace vireth::screen {

using Deadline = std::chrono::steady_clock::time_point;
using platform::AccessibleElement;

inline constexpr int kWalkDepthLimit = 40;
inline constexpr std::size_t kWalkByteBudget = 400000;

// The named attribute when it is a string.
std::optional<std::string> ax_string(const AccessibleElement& element, std::string_view name);

// What a text walk gathered: its lines, their running byte total, and whether a whole web-area
// or text-area text was taken.
struct LineList {
  std::vector<std::string> lines;
  std::size_t total = 0;
  bool full_document = false;
};

struct WindowText {
  std::string text;
  bool full_document = false;
};

// The window's text: the largest web area's whole text, else the walk's lines; none when blank.
std::optional<WindowText> read_window_text(const AccessibleElement& window);
// The largest web area under `root` (the first met on a tie), searched until `deadline`.
std::unique_ptr<AccessibleElement> find_web_area(const AccessibleElement& root, Deadline deadline);
void collect_text_lines(const AccessibleElement& element, int depth, Deadline deadline, LineList& out);
// A web area's whole text, object replacement characters removed; none when it cannot be read.
std::optional<std::string> read_marker_text(const AccessibleElement& element);

// The recognised pieces in reading order and joined: lines rebuilt from the pieces' vertical
// centres, a tab between two pieces of a line set far apart, else a space; lines joined with "\n".
std::string join_observations(std::vector<platform::TextObservation> pieces);
// The text recognised in the image; none when recognition is not available.
std::optional<std::string> ocr_window_image(platform::ScreenCapture& capture, const platform::WindowImage& image,
                                            bool language_correction);
// The image scaled so that its larger side is at most `max_side` (never enlarged; at least one
// pixel each way), by averaging the pixels each new pixel covers.
platform::WindowImage scale_image(const platform::WindowImage& image, std::uint32_t max_side);
// The image scaled as above and encoded as PNG; none when it cannot be encoded.
std::optional<std::string> bitmap_to_png(const platform::WindowImage& image, std::uint32_t max_side);
// The window's picture; none when there is none or it is narrower than 2 pixels.
std::optional<platform::WindowImage> capture_window_image(platform::ScreenCapture& capture, std::int64_t window_number);

}  // namespace vireth::screen
