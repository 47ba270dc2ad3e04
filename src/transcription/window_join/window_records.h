// The records the windowed path shares: decode kinds, timed tokens of a span decode, decoded
// windows, and the statistics and live-progress records shared with the session's owner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine_abort/engine_abort.h"

namespace vireth::window_join {

enum class DecodeKind : std::uint8_t { Window = 0, StallRepair = 1, LeadRepair = 2, ThirdDecode = 3, EndDecode = 4, DropoutRedecode = 5 };
inline constexpr std::size_t kDecodeKinds = 6;

struct WindowToken {
  std::string piece;  // the decode's text from this word up to the next word
  std::string word;   // the engine word, trimmed
  std::string key;    // word_key of `word`
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint64_t position = 0;
  std::int32_t decode_no = 0;
};

struct DecodedWindow {
  std::string text;
  std::vector<std::uint64_t> kept;
  std::optional<std::vector<WindowToken>> tokens;
  std::optional<std::vector<WindowToken>> dropout_tokens;
  std::uint64_t index = 0;
  std::uint64_t start = 0, end = 0;
  std::uint64_t decode_start = 0, decode_end = 0;
  std::map<std::uint64_t, std::string> output;
  std::map<std::uint64_t, std::vector<std::string>> insertions;
};

// Shared with the owner; every field atomic.
struct WindowStats {
  std::array<std::atomic<std::uint64_t>, kDecodeKinds> decodes_after_stop{};
  std::array<std::atomic<std::uint64_t>, kDecodeKinds> us_after_stop{};
  std::atomic<std::uint64_t> windows{0};
  std::atomic<std::uint64_t> windows_at_stop{0};
  std::atomic<std::uint64_t> extra_decodes{0};
  std::atomic<std::uint64_t> extra_decodes_at_stop{0};
  std::atomic<std::uint64_t> us_at_stop{0};
  std::atomic<bool> stopping{false};
};

// Shared with the dictation's stop handling on the C capture path.
struct WindowProgress {
  engine_abort::AbortFlag stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> abort_armed{false};
  std::atomic<std::uint64_t> window_limit{UINT64_MAX};
  std::atomic<std::uint64_t> decode_started_us{0};
  std::atomic<std::uint64_t> span_samples{0};
  std::atomic<std::uint64_t> windows_done{0};
  std::atomic<bool> dropout_in_flight{false};
  std::atomic<bool> no_dropout_at_stop{false};
  std::atomic<bool> stepped_down{false};
  std::atomic<std::uint64_t> seam{0};
  std::atomic<std::uint64_t> cut{0};
  bool stopped() const { return stop_flag->load(std::memory_order_acquire); }
};

// The output entry of a kept token index, or null when the window breaks its invariant.
std::string* output_entry(DecodedWindow& window, std::uint64_t index);
const std::string* output_entry(const DecodedWindow& window, std::uint64_t index);
// "a kept window has tokens" or "no entry found for key" when the window's kept list points
// outside its tokens or output; nothing for a sound window.
std::optional<std::string> window_invariant_error(const DecodedWindow& window);

// Monotonic microseconds, at least 1.
std::uint64_t monotonic_us();

}  // namespace vireth::window_join
