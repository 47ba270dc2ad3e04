// Text recognition of a window's picture and the picture for the language model
// (see window_text.h).
#include <algorithm>
#include <cmath>

#include "assistant/screen/window_text.h"
#include "platform/png_image.h"
#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

using platform::TextObservation;

double centre(const TextObservation& o) { return o.y + o.height / 2; }

bool same_line(const TextObservation& a, const TextObservation& b) {
  return std::abs(centre(a) - centre(b)) < std::min(a.height, b.height) / 2;
}

// Reading order: on the same line the one further left first, otherwise the one higher up.
bool reads_before(const TextObservation& a, const TextObservation& b) {
  return same_line(a, b) ? a.x < b.x : a.y < b.y;
}

}  // namespace

std::string join_observations(std::vector<TextObservation> pieces) {
  std::erase_if(pieces, [](const TextObservation& o) { return text::is_blank(o.text); });
  // "Same line" is not transitive, so this order is no strict weak order: a stable insertion
  // sort places each piece after every earlier one it does not read before.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && reads_before(pieces[i], pieces[j - 1])) --j;
    if (j != i) std::rotate(pieces.begin() + static_cast<std::ptrdiff_t>(j), pieces.begin() + static_cast<std::ptrdiff_t>(i),
                            pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  std::vector<std::vector<const TextObservation*>> lines;
  for (const auto& piece : pieces) {
    if (lines.empty()) {
      lines.push_back({&piece});
      continue;
    }
    const TextObservation& last = *lines.back().back();
    if (std::abs(centre(piece) - centre(last)) >= std::min(piece.height, last.height) / 2) {
      lines.push_back({&piece});
    } else {
      lines.back().push_back(&piece);
    }
  }
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i > 0) {
        const TextObservation& before = *line[i - 1];
        const double char_width = before.width / static_cast<double>(std::max<std::size_t>(1, text::char_count(before.text)));
        const double gap = line[i]->x - (before.x + before.width);
        out += gap > 2.5 * char_width ? '\t' : ' ';
      }
      out += line[i]->text;
    }
  }
  return out;
}

std::optional<std::string> ocr_window_image(platform::ScreenCapture& capture, const platform::WindowImage& image,
                                            bool language_correction) {
  auto pieces = capture.recognise_text(image, language_correction);
  if (!pieces) return std::nullopt;
  return join_observations(std::move(*pieces));
}

platform::WindowImage scale_image(const platform::WindowImage& image, std::uint32_t max_side) {
  const std::uint32_t larger = std::max(image.width, image.height);
  if (larger == 0 || larger <= max_side) return image;
  const double scale = static_cast<double>(max_side) / larger;
  platform::WindowImage out;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * scale)));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * scale)));
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  const double sx = static_cast<double>(image.width) / out.width, sy = static_cast<double>(image.height) / out.height;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const auto y0 = static_cast<std::uint32_t>(y * sy);
    const auto y1 = std::max(y0 + 1, std::min(image.height, static_cast<std::uint32_t>(std::ceil((y + 1) * sy))));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto x0 = static_cast<std::uint32_t>(x * sx);
      const auto x1 = std::max(x0 + 1, std::min(image.width, static_cast<std::uint32_t>(std::ceil((x + 1) * sx))));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t yy = y0; yy < y1; ++yy)
        for (std::uint32_t xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 4; ++c) sum[c] += image.rgba[(std::size_t{yy} * image.width + xx) * 4 + c];
      const std::uint64_t n = std::uint64_t{y1 - y0} * (x1 - x0);
      for (int c = 0; c < 4; ++c) out.rgba[(std::size_t{y} * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
    }
  }
  return out;
}

std::optional<std::string> bitmap_to_png(const platform::WindowImage& image, std::uint32_t max_side) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) return std::nullopt;
  const auto scaled = scale_image(image, max_side);
  platform::TrayImage picture;
  picture.width = scaled.width;
  picture.height = scaled.height;
  picture.rgba = scaled.rgba;
  auto bytes = platform::encode_png(picture);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<platform::WindowImage> capture_window_image(platform::ScreenCapture& capture, std::int64_t window_number) {
  if (window_number == 0) return std::nullopt;
  auto image = capture.capture_window(window_number);
  if (!image || image->width < 2) return std::nullopt;
  return image;
}

}  // namespace vireth::screen
