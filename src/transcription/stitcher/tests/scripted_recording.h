// Test helper: a recording replayed by a scripted engine. Each sample holds its own position
// plus one, so a decoder handed any slice knows where in the recording it lies; the engine
// hears the words that lie wholly inside the slice and times them from the slice start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "transcription/name_check/decoded.h"

namespace vireth::stitcher::testing {

struct ScriptedWord {
  std::string text;
  std::uint64_t start = 0;  // samples
  std::uint64_t end = 0;
};

class ScriptedRecording {
 public:
  explicit ScriptedRecording(std::vector<ScriptedWord> words, std::uint64_t length) : words_(std::move(words)), length_(length) {}

  // Words every `gap_ms` (each `word_ms` long) from `first_ms`, named w0, w1, …
  static ScriptedRecording evenly(std::size_t count, std::uint64_t word_ms, std::uint64_t gap_ms, std::uint64_t first_ms = 200) {
    std::vector<ScriptedWord> words;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t s = (first_ms + i * (word_ms + gap_ms)) * 16;
      words.push_back({std::string("w").append(std::to_string(i)), s, s + word_ms * 16});
    }
    const std::uint64_t length = words.empty() ? 16000 : words.back().end + 16000;
    return ScriptedRecording(std::move(words), length);
  }

  std::vector<float> samples() const {
    std::vector<float> out(length_);
    for (std::uint64_t i = 0; i < length_; ++i) out[i] = static_cast<float>(i + 1);
    return out;
  }
  std::uint64_t length() const { return length_; }

  std::string transcript() const {
    std::string out;
    for (const auto& w : words_) out += (out.empty() ? "" : " ") + w.text;
    return out;
  }

  bool timed = true;                     // the engine gives word times
  std::set<std::size_t> fail_calls;      // decode calls (0-based) that fail
  std::function<void()> on_call;         // runs at the start of every decode
  // A word the engine misses in a decode of [first, last) samples.
  std::function<bool(std::uint64_t first, std::uint64_t last, const ScriptedWord& word)> drop;
  // A decode of [first, last) samples that fails.
  std::function<bool(std::uint64_t first, std::uint64_t last)> fail_span;
  std::size_t calls = 0;

  DecodeResult decode(std::span<const float> slice) {
    const std::size_t call = calls++;
    if (on_call) on_call();
    if (fail_calls.contains(call)) return std::unexpected(std::string("scripted failure"));
    Decoded d;
    if (timed) d.words.emplace();
    std::uint64_t first = 0, count = 0;
    for (float v : slice)
      if (v > 0) {
        if (count == 0) first = static_cast<std::uint64_t>(v) - 1;
        ++count;
      }
    const std::uint64_t last = first + count;
    if (fail_span && fail_span(first, last)) return std::unexpected(std::string("scripted failure"));
    for (const auto& w : words_) {
      if (count == 0 || w.start < first || w.end > last || (drop && drop(first, last, w))) continue;
      if (!d.text.empty()) d.text += ' ';
      d.text += w.text;
      if (timed) d.words->push_back({w.text, samples_to_ms(w.start - first), samples_to_ms(w.end - first)});
    }
    return d;
  }

  Decoder decoder() {
    return [this](std::span<const float> s) { return decode(s); };
  }

 private:
  std::vector<ScriptedWord> words_;
  std::uint64_t length_;
};

}  // namespace vireth::stitcher::testing
