// Synthetic pointer events: the pointer moved to a point of the screen, and a click of its left
// button where it is. Points are screen points with the origin at the top left of the main
// screen (pixels on X11).
// Thread rules: every method may be called from any thread; callers serialise their sequences.
#pragma once

#include <expected>
#include <string>

namespace vireth::platform {

class Pointer {
 public:
  virtual ~Pointer() = default;
  virtual std::expected<void, std::string> move_to(double x, double y) = 0;
  // Presses and releases the left button at the pointer's position.
  virtual std::expected<void, std::string> click() = 0;
};

}  // namespace vireth::platform
