// Sentence spans, accepted paragraph breaks and the rebuilt text.
#include "dictation/paragraphs/paragraphs.h"

#include <algorithm>
#include <array>

#include "text/utf8_chars.h"

namespace vireth::paragraphs {
namespace {

constexpr std::array<std::string_view, 12> kSelfCorrectionOpeners = {
    "sorry", "oh sorry", "oh,", "actually", "i mean", "i meant", "that is", "or rather", "to be clear", "wait",
    "scratch that", "no,"};

bool is_sentence_mark(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }

// The line feeds of a gap between sentences, or the gap of `other` when it holds none.
std::string_view gap_or(std::string_view gap, std::string_view other, std::string& feeds) {
  feeds.assign(static_cast<std::size_t>(std::count(gap.begin(), gap.end(), '\n')), '\n');
  return feeds.empty() ? other : std::string_view(feeds);
}

}  // namespace

std::vector<SentenceSpan> split_sentences(std::string_view text) {
  constexpr std::size_t kOutside = static_cast<std::size_t>(-1);
  std::vector<SentenceSpan> spans;
  std::size_t open = kOutside;  // the start of the sentence in progress
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    const std::size_t next = i + d.len;
    if (open == kOutside && !text::is_white_space(d.ch)) open = i;
    if (open != kOutside && is_sentence_mark(d.ch) &&
        (next == text.size() || text::is_white_space(text::decode_char(text, next).ch))) {
      spans.push_back({open, next});
      open = kOutside;
    }
    i = next;
  }
  if (open != kOutside) {
    const std::size_t end = text::trim_white_space_end(text).size();
    if (end > open) spans.push_back({open, end});
  }
  return spans;
}

bool opens_with_self_correction(std::string_view sentence) {
  const std::string lower = text::lowercase_full(text::trim_white_space(sentence));
  if (text::to_scalars(lower).size() < 3) return false;
  for (std::string_view opener : kSelfCorrectionOpeners) {
    if (lower.starts_with(opener)) return true;
  }
  return false;
}

std::optional<std::size_t> BreakWalker::next_paragraph_break() {
  while (position_ < proposed_.size()) {
    const std::size_t index = proposed_[position_++];
    if (index >= spans_.size()) continue;
    const auto& span = spans_[index];
    if (opens_with_self_correction(text_.substr(span.start, span.end - span.start))) continue;
    return index;
  }
  return std::nullopt;
}

std::string join_paragraphs(std::string_view text, std::span<const SentenceSpan> spans,
                            const std::unordered_set<std::size_t>& breaks) {
  if (spans.empty()) return std::string(text);
  std::string out(text.substr(0, spans.front().start));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    out += text.substr(spans[i].start, spans[i].end - spans[i].start);
    if (i + 1 < spans.size()) {
      if (breaks.contains(i + 1)) out += "\n\n";
      else out += text.substr(spans[i].end, spans[i + 1].start - spans[i].end);
    }
  }
  out += text.substr(spans.back().end);
  return out;
}

std::optional<std::string> restore_line_breaks(std::string_view input, std::string_view output) {
  const auto in = split_sentences(input);
  const auto out = split_sentences(output);
  if (in.empty() || in.size() != out.size()) return std::nullopt;
  for (const auto& span : in) {
    if (input.substr(span.start, span.end - span.start).contains('\n')) return std::nullopt;
  }
  std::string feeds;
  std::string result(gap_or(input.substr(0, in.front().start), output.substr(0, out.front().start), feeds));
  for (std::size_t i = 0; i < in.size(); ++i) {
    result += output.substr(out[i].start, out[i].end - out[i].start);
    const std::string_view in_gap =
        i + 1 < in.size() ? input.substr(in[i].end, in[i + 1].start - in[i].end) : input.substr(in[i].end);
    const std::string_view out_gap =
        i + 1 < out.size() ? output.substr(out[i].end, out[i + 1].start - out[i].end) : output.substr(out[i].end);
    result += gap_or(in_gap, out_gap, feeds);
  }
  return result;
}

}  // namespace vireth::paragraphs
