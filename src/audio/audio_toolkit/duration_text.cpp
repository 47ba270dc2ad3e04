// Durations printed with the largest unit that keeps the number at 1 or more, with up to two
// decimals and no trailing zeros.
#include "audio/audio_toolkit/duration_text.h"

#include <fmt/format.h>

namespace vireth::audio {

std::string duration_text(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  struct Unit {
    double size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1e9, "s"}, {1e6, "ms"}, {1e3, "µs"}};
  for (const auto& u : kUnits) {
    if (ns >= u.size || ns <= -u.size) {
      std::string number = fmt::format("{:.2f}", ns / u.size);
      while (number.back() == '0') number.pop_back();
      if (number.back() == '.') number.pop_back();
      return number + u.name;
    }
  }
  return fmt::format("{}ns", d.count());
}

}  // namespace vireth::audio
