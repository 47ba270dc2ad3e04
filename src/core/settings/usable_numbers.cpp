// Finding and replacing settings fields that hold unusable numbers.
#include "core/settings/usable_numbers.h"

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

// Replaces the fields for which `usable` is false, each by the fallback's value when that is
// usable, else by the field's decoding default.
struct Replacer {
  AppSettings& settings;
  const std::function<AppSettings()>& fallback;
  std::optional<AppSettings> other;
  std::vector<std::string_view> keys;

  template <auto Member>
  void check(std::string_view key, const auto& usable) {
    if (usable(settings.*Member)) return;
    if (!other) other = fallback();
    settings.*Member = usable((*other).*Member) ? (*other).*Member : AppSettings{}.*Member;
    keys.push_back(key);
  }
  template <auto Member>
  void check_finite(std::string_view key) {
    check<Member>(key, [](const auto& v) { return finite(v); });
  }
  template <auto Member>
  void check_at_most(std::string_view key, std::uint64_t most) {
    check<Member>(key, [most](std::uint64_t v) { return v <= most; });
  }
};

}  // namespace

std::vector<std::string_view> replace_non_finite_fields(AppSettings& settings,
                                                        const std::function<AppSettings()>& fallback) {
  Replacer r{settings, fallback, std::nullopt, {}};
  r.check_finite<&AppSettings::audio_feedback_volume>("audio_feedback_volume");
  r.check_finite<&AppSettings::word_correction_threshold>("word_correction_threshold");
  r.check_finite<&AppSettings::first_run_try_result>("first_run_try_result");
  r.check_finite<&AppSettings::ai_editor_speed>("ai_editor_speed");
  r.check_finite<&AppSettings::measured_speeds>("measured_speeds");
  r.check_finite<&AppSettings::decode_costs>("decode_costs");
  r.check_finite<&AppSettings::recent_dictations>("recent_dictations");
  return r.keys;
}

std::vector<std::string_view> replace_out_of_bounds_fields(AppSettings& settings,
                                                           const std::function<AppSettings()>& fallback) {
  Replacer r{settings, fallback, std::nullopt, {}};
  r.check_at_most<&AppSettings::paste_delay_ms>("paste_delay_ms", kMaxPasteDelayMs);
  r.check_at_most<&AppSettings::extra_recording_buffer_ms>("extra_recording_buffer_ms", kMaxExtraRecordingBufferMs);
  return r.keys;
}

}  // namespace vireth::settings
