// The text work around the paragraph request of the AI editor: cutting a text into sentences,
// dropping proposed breaks that would open a paragraph with a self-correction, rebuilding the
// text with blank lines at the accepted breaks, and putting a dictation's own line breaks back
// into an editor output that ran them together. Pure functions over byte offsets of texts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vireth::paragraphs {

// One sentence: [start, end) in bytes; start is its first non-white-space character.
struct SentenceSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const SentenceSpan&) const = default;
};

std::vector<SentenceSpan> split_sentences(std::string_view text);

// Whether the sentence, trimmed and lower-cased, opens with a self-correction ("sorry",
// "i mean", "no,", …); texts shorter than three characters never do.
bool opens_with_self_correction(std::string_view sentence);

// Walks proposed break indices (the index of the sentence that opens a new paragraph) and yields
// the accepted ones. `proposed`, `spans` and `text` must outlive the walker.
class BreakWalker {
 public:
  BreakWalker(std::span<const std::size_t> proposed, std::span<const SentenceSpan> spans, std::string_view text)
      : proposed_(proposed), spans_(spans), text_(text) {}
  std::optional<std::size_t> next_paragraph_break();

 private:
  std::span<const std::size_t> proposed_;
  std::span<const SentenceSpan> spans_;
  std::string_view text_;
  std::size_t position_ = 0;
};

// The text with "\n\n" in place of the white space before every accepted break sentence.
std::string join_paragraphs(std::string_view text, std::span<const SentenceSpan> spans,
                            const std::unordered_set<std::size_t>& breaks);

// `output` with the line feeds that stand between the sentences of `input` (and before its first
// or after its last) in the same places, when both hold the same number of sentences and no line
// feed of `input` lies inside a sentence; otherwise nothing.
std::optional<std::string> restore_line_breaks(std::string_view input, std::string_view output);

}  // namespace vireth::paragraphs
