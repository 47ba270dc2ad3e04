// Window pictures through X11 and text recognition through tesseract. The picture is the
// window's own area as the server holds it (XGetImage of the client window); a Wayland session
// or a missing display gives none. One recogniser, made on first use with the English data, reads
// one image at a time on the calling thread alone; its dictionary correction follows the caller's
// flag.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "linux/x11_display.h"
#include "platform/linux.h"
#include "platform/screen_capture.h"

namespace vireth::platform::linux_impl {
namespace {

// Errors of XGetImage on a window that went away are ignored while this is installed.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The shift and width of a visual's colour mask.
struct Channel {
  int shift = 0;
  int bits = 0;
};
Channel channel_of(unsigned long mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}
std::uint8_t channel_value(unsigned long pixel, Channel c) {
  if (!c.bits) return 0;
  const unsigned long v = (pixel >> c.shift) & ((1UL << c.bits) - 1);
  return static_cast<std::uint8_t>(v * 255 / ((1UL << c.bits) - 1));
}

class LinuxScreenCapture final : public ScreenCapture {
 public:
  std::optional<WindowImage> capture_window(std::int64_t window_number) override {
    if (window_number <= 0) return std::nullopt;
    std::lock_guard lock(x_.mutex());
    auto d = x_.get();
    if (!d) return std::nullopt;
    const auto w = static_cast<Window>(window_number);
    XSync(*d, False);
    auto* previous = XSetErrorHandler(ignore_x_error);
    std::optional<WindowImage> out;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(*d, w, &attributes) && attributes.map_state == IsViewable && attributes.width > 0 &&
        attributes.height > 0) {
      XImage* image = XGetImage(*d, w, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                AllPlanes, ZPixmap);
      if (image) {
        const Channel r = channel_of(image->red_mask), g = channel_of(image->green_mask), b = channel_of(image->blue_mask);
        WindowImage picture{static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height), {}};
        picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
        std::size_t at = 0;
        for (int y = 0; y < image->height; ++y) {
          for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.rgba[at++] = channel_value(pixel, r);
            picture.rgba[at++] = channel_value(pixel, g);
            picture.rgba[at++] = channel_value(pixel, b);
            picture.rgba[at++] = 255;
          }
        }
        XDestroyImage(image);
        out = std::move(picture);
      }
    }
    XSync(*d, False);
    XSetErrorHandler(previous);
    return out;
  }

  std::optional<std::vector<TextObservation>> recognise_text(const WindowImage& image, bool language_correction) override {
    if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t{image.width} * image.height * 4)
      return std::nullopt;
    std::lock_guard lock(ocr_mutex_);
    // The recogniser splits its work among teams of threads that wait for each other spinning:
    // on a busy computer, with fewer processors free than a team has threads, reading a panel
    // took half a minute instead of a few milliseconds. It reads on this thread alone: no parallel
    // region starts a team (its parts name their team's size, which no thread count caps). The
    // recogniser is this program's only user of its thread teams.
    omp_set_max_active_levels(0);
    if (!api_) {
      auto api = std::make_unique<tesseract::TessBaseAPI>();
      if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return std::nullopt;
      api_ = std::move(api);
    }
    api_->SetVariable("tessedit_enable_dict_correction", language_correction ? "1" : "0");
    api_->SetPageSegMode(tesseract::PSM_AUTO);
    api_->SetImage(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height), 4,
                   static_cast<int>(image.width * 4));
    // A window picture carries no resolution: the screen's 96 dots an inch, so that the
    // recogniser neither guesses one nor says so on standard error.
    api_->SetSourceResolution(96);
    std::vector<TextObservation> out;
    if (api_->Recognize(nullptr) != 0) {
      api_->Clear();
      return out;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api_->GetIterator());
    const auto level = tesseract::RIL_WORD;
    if (it) {
      do {
        std::unique_ptr<char[]> word(it->GetUTF8Text(level));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!word || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        const double w = image.width, h = image.height;
        out.push_back(TextObservation{word.get(), left / w, top / h, (right - left) / w, (bottom - top) / h});
      } while (it->Next(level));
    }
    api_->Clear();
    return out;
  }

  std::string permission_status() override { return "not_needed"; }

 private:
  X11Display x_;
  std::mutex ocr_mutex_;
  std::unique_ptr<tesseract::TessBaseAPI> api_;  // with ocr_mutex_
};

}  // namespace

std::unique_ptr<ScreenCapture> make_linux_screen_capture() { return std::make_unique<LinuxScreenCapture>(); }

}  // namespace vireth::platform::linux_impl
