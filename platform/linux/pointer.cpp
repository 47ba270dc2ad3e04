// The synthetic pointer on X11 through XTest: motion to a point of the root window and the left
// button's press and release where the pointer is.
#include <X11/extensions/XTest.h>

#include <cmath>
#include <memory>

#include "linux/x11_display.h"
#include "platform/pointer.h"

namespace vireth::platform {
namespace linux_impl {
namespace {

class XTestPointer final : public Pointer {
 public:
  std::expected<void, std::string> move_to(double x, double y) override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return std::unexpected(d.error());
    XTestFakeMotionEvent(*d, -1, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), CurrentTime);
    XFlush(*d);
    return {};
  }
  std::expected<void, std::string> click() override {
    std::lock_guard lock(x_.mutex());
    auto d = display();
    if (!d) return std::unexpected(d.error());
    XTestFakeButtonEvent(*d, 1, True, CurrentTime);
    XTestFakeButtonEvent(*d, 1, False, CurrentTime);
    XFlush(*d);
    return {};
  }

 private:
  std::expected<Display*, std::string> display() {
    auto d = x_.get();
    if (!d) return d;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(*d, &event, &error, &major, &minor)) return std::unexpected("the X server has no XTest extension");
    return d;
  }
  X11Display x_;
};

}  // namespace

std::unique_ptr<Pointer> make_x11_pointer() { return std::make_unique<XTestPointer>(); }

}  // namespace linux_impl
}  // namespace vireth::platform
