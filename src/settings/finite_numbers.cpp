// Finding and replacing settings fields that hold non-finite numbers.
#include "settings/finite_numbers.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vireth::settings {
namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(const FirstRunTryResult& r);
bool finite(const EditorSpeed& r);
bool finite(const MeasuredTranscriptionSpeed& r);
bool finite(const decode_config::DecodeCost& c);
bool finite(const decode_config::DecodeCostTable& t);
bool finite(const decode_config::DictationCuts& c);
template <class T>
bool finite(const std::optional<T>& v) {
  return !v || finite(*v);
}
template <class T>
bool finite(const std::vector<T>& items) {
  return std::all_of(items.begin(), items.end(), [](const T& item) { return finite(item); });
}
bool finite(const FirstRunTryResult& r) { return finite(r.seconds); }
bool finite(const EditorSpeed& r) { return finite(r.ms_per_token); }
bool finite(const MeasuredTranscriptionSpeed& r) {
  return finite(r.stream_rtf) && finite(r.offline_rtf) && finite(r.offline_samples);
}
bool finite(const decode_config::DecodeCost& c) { return finite(c.short_s) && finite(c.long_s); }
bool finite(const decode_config::DecodeCostTable& t) { return finite(t.configs); }
bool finite(const decode_config::DictationCuts& c) { return finite(c.secs) && finite(c.cuts); }

struct Replacer {
  AppSettings& settings;
  const std::function<AppSettings()>& fallback;
  std::optional<AppSettings> other;
  std::vector<std::string_view> keys;

  template <auto Member>
  void check(std::string_view key) {
    if (finite(settings.*Member)) return;
    if (!other) other = fallback();
    settings.*Member = finite((*other).*Member) ? (*other).*Member : AppSettings{}.*Member;
    keys.push_back(key);
  }
};

}  // namespace

std::vector<std::string_view> replace_non_finite_fields(AppSettings& settings,
                                                        const std::function<AppSettings()>& fallback) {
  Replacer r{settings, fallback, std::nullopt, {}};
  r.check<&AppSettings::audio_feedback_volume>("audio_feedback_volume");
  r.check<&AppSettings::word_correction_threshold>("word_correction_threshold");
  r.check<&AppSettings::first_run_try_result>("first_run_try_result");
  r.check<&AppSettings::ai_editor_speed>("ai_editor_speed");
  r.check<&AppSettings::measured_speeds>("measured_speeds");
  r.check<&AppSettings::decode_costs>("decode_costs");
  r.check<&AppSettings::recent_dictations>("recent_dictations");
  return r.keys;
}

}  // namespace vireth::settings
