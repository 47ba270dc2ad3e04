// The cost of following a dictation whose window is a full reading (8,000 units before and 2,000
// after the caret) through the next reading (the dictation edited and words typed around it): locate_insertion_us, the median time of
// one locate_insertion; and of reading a pasted text back from a simulated field of the same size:
// readback_us, the median of read_back_typed_text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "learning/learn/insertion.h"
#include "platform/sim.h"
#include "learning/text_range/read_back.h"

namespace {

using namespace vireth;

std::u16string prose(std::mt19937& rng, std::size_t units) {
  static const char16_t* words[] = {u"river", u"stone", u"maple", u"quiet", u"harbor", u"lantern", u"meadow", u"copper",
                                    u"winter", u"signal", u"garden", u"orbit", u"velvet", u"canyon", u"ember", u"tide"};
  std::u16string out;
  while (out.size() < units) {
    out += words[rng() % 16];
    out += static_cast<char16_t>(u'0' + rng() % 10);
    out += u' ';
  }
  out.resize(units);
  return out;
}

template <class F>
double median_us(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  std::mt19937 rng(8000);
  const std::u16string dictation = u"we moved the review to Thursday afternoon";
  const std::u16string before = prose(rng, 8000 - dictation.size()), after = prose(rng, 2000);
  const std::u16string field = before + dictation + after;
  // The widest window: the whole reading.
  const learn::InsertionWindow window{field, before.size(), before.size() + dictation.size(), false, false};
  std::u16string edited = field;
  edited.replace(before.size() + 23, 8, u"Friday");  // the dictation fixed
  edited.insert(before.size() - 300, u"a few new words ");
  edited.insert(before.size() + dictation.size() + 200, u" more typing");
  std::size_t found = 0;
  const double locate = median_us(51, [&] { found += learn::locate_insertion(window, edited, false, false).has_value(); });

  platform::SimPlatform sim;
  runtime::ManualClock clock;
  auto app = platform::sim_text_app(20, "org.example.Editor", "Notes", "");
  app.fields[0].value = field;
  app.fields[0].anchor = app.fields[0].focus = static_cast<std::int64_t>(before.size() + dictation.size());
  sim.state().desktop->edit([&](platform::SimDesktopState& s) { s.apps.push_back(std::move(app)); });
  std::size_t read = 0;
  const double readback = median_us(51, [&] {
    read += std::holds_alternative<text_range::TypedTextRange>(
        text_range::read_back_typed_text(sim.platform().desktop(), clock, dictation));
  });
  std::printf("learn-bench: a %zu-unit window in a %zu-unit reading (found %zu of 51); read-back of %zu units (found %zu of 51)\n",
              window.text.size(), edited.size(), found, dictation.size(), read);
  std::printf("  locate_insertion_us %10.1f\n", locate);
  std::printf("  readback_us         %10.1f\n", readback);
  return found == 51 && read == 51 ? 0 : 1;
}
