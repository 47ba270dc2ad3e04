// Decides where the piece of a running recording that is being transcribed (the segment) ends:
// at a new utterance once the segment is long enough, at the quietest short window of its last
// stretch, and at the latest before it grows past a hard limit. Lengths count 16 kHz samples.
// A segmenter for transcription while the user speaks also ends the segment where the speaker
// pauses, so that what was said before the pause is decoded during it.
//
// A Segmenter is used by one thread at a time; the process-wide override is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vireth {

struct SegmenterConfig {
  std::optional<double> quiet_margin_db;  // also quiet below the 10th-percentile energy + margin
  size_t min_samples = 64000;             // no cut before this many samples; at least 1
  size_t max_samples = 128000;            // from this length on, cuts are sought
  size_t hard_max_samples = 208000;       // never grow past this; a cut is forced
  size_t look_back_samples = 32000;       // quiet windows are sought only in this last stretch
  double quiet_ratio = 0.01;              // quiet: loudest frame below this fraction of the mean
  // When set: a segment of at least `pause_min_samples` whose last `pause_samples` are quiet (each
  // whole frame among them below `quiet_ratio` of the segment's mean energy) is cut where it
  // stands, kind Quiet. Absent: no pause cuts.
  std::optional<size_t> pause_samples;
  size_t pause_min_samples = 16000;
  bool operator==(const SegmenterConfig&) const = default;
};

enum class CutKind : uint8_t { Onset, Quiet, Forced };

// "Onset", "Quiet", "Forced".
std::string_view cut_kind_name(CutKind kind);

struct Cut {
  size_t position;  // absolute, in the count of samples seen
  CutKind kind;
  bool operator==(const Cut&) const = default;
};

// The pause of transcription while the user speaks: the 15 frames (450 ms) of non-speech after
// which the voice filter ends a run of speech.
inline constexpr size_t kPauseSamples = 15 * 480;

inline constexpr std::string_view kSegmenterMinError = "segmenter min must be at least one sample";

// Stores the configuration that new segmenters take instead of the defaults (the headless replay
// fills it). A configuration with `min_samples` 0 is refused with kSegmenterMinError and leaves
// the stored one unchanged.
std::expected<void, std::string> set_segmenter_config(const SegmenterConfig& config);
// Removes the stored configuration; new segmenters take the defaults again.
void clear_segmenter_config();
std::optional<SegmenterConfig> segmenter_config_override();

class Segmenter {
 public:
  // Takes the stored configuration if any, else the defaults.
  Segmenter();
  explicit Segmenter(const SegmenterConfig& config);

  // `segment` must be exactly the samples from the last cut to the current position. Decides
  // whether to cut before `chunk` is appended, then accounts for the chunk either way. After a
  // cut at position c the caller seals the samples before c and starts the next segment with
  // those after it, then appends the chunk.
  std::optional<Cut> find_cut(std::span<const float> segment, std::span<const float> chunk);

  // Turns the pause cuts on (a pause length) or off for the decisions from here on.
  void set_pause_samples(std::optional<size_t> pause) { config_.pause_samples = pause; }
  const SegmenterConfig& config() const { return config_; }
  size_t position() const { return position_; }
  size_t last_cut() const { return last_cut_; }
  double segment_energy() const { return segment_energy_; }

 private:
  struct Window {
    size_t index;  // candidate frame boundary, counted in frames from the segment start
    double score;  // loudest energy among the four frames around it
  };
  std::optional<Window> quietest_window(std::span<const float> segment) const;
  bool is_quiet(std::span<const float> segment, double score) const;
  bool ends_in_pause(std::span<const float> segment) const;

  SegmenterConfig config_;
  size_t position_ = 0;
  size_t last_cut_ = 0;
  double segment_energy_ = 0.0;
};

}  // namespace vireth
