// The text of the windows: one window's contribution, the joined windows with their word list,
// and the windows as one stitcher piece.
#include "transcription/window_join/windowed_session.h"

#include "transcription/sentence_marks/word_key.h"
#include "transcription/stitcher/joined_text.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::window_join {
namespace {

// Calls `emit(word, start_ms)` for every white-space-separated word a window contributes.
template <typename Emit>
void window_words(const DecodedWindow& w, Emit&& emit) {
  if (!w.tokens) {
    for (const auto word : text::shape::split_words(window_text(w))) emit(std::string(word), stitcher::samples_to_ms(w.start));
    return;
  }
  for (std::uint64_t i : w.kept) {
    const std::string* entry = output_entry(w, i);
    if (i >= w.tokens->size() || !entry) continue;  // a broken window gives what it still has
    const std::int64_t t = (*w.tokens)[i].start_ms;
    if (const auto it = w.insertions.find(i); it != w.insertions.end())
      for (const auto& text : it->second)
        for (const auto word : text::shape::split_words(text)) emit(std::string(word), t);
    for (const auto word : text::shape::split_words(*entry)) emit(std::string(word), t);
  }
}

std::string joined_windows(std::span<const DecodedWindow> windows) {
  std::vector<std::string> texts;
  for (const auto& w : windows) texts.push_back(window_text(w));
  return stitcher::join_nonempty(texts);
}

}  // namespace

void push_spaced(std::string& text, std::string_view addition) {
  if (addition.empty()) return;
  if (!text.empty()) {
    const char32_t last = text::decode_char(text, text::previous_char_start(text, text.size())).ch;
    if (!text::is_white_space(last) && !text::is_white_space(text::decode_char(addition, 0).ch)) text += ' ';
  }
  text += addition;
}

std::string window_text(const DecodedWindow& w) {
  if (!w.tokens) return std::string(text::trim_white_space(w.text));
  std::string out;
  const WindowToken* prev = nullptr;
  for (std::uint64_t i : w.kept) {
    if (const auto it = w.insertions.find(i); it != w.insertions.end() && !it->second.empty()) {
      for (const auto& t : it->second) push_spaced(out, t);
      prev = nullptr;
    }
    const std::string* entry = output_entry(w, i);
    if (i >= w.tokens->size() || !entry) continue;  // a broken window gives what it still has
    const WindowToken& tok = (*w.tokens)[i];
    const std::string& piece = *entry;
    if (prev && prev->decode_no == tok.decode_no && prev->position + 1 == tok.position) out += piece;
    else push_spaced(out, piece);
    prev = &tok;
  }
  return out;
}

std::pair<std::string, std::optional<std::vector<name_check::TimedKeyRef>>> windowed_text(const WindowedSession& s) {
  if (s.stitched_text) return {*s.stitched_text, s.stitched_words};
  if (s.pieces) {
    const auto times = stitcher::kept_word_times(s.pieces->stitch.pieces);
    return {stitcher::join_with_sentence_marks(s.pieces->stitch), times};
  }
  std::vector<name_check::TimedKeyRef> words;
  for (const auto& w : s.windows)
    window_words(w, [&](std::string word, std::int64_t t) { words.push_back({t, sentence_marks::word_key(word)}); });
  return {joined_windows(s.windows), std::move(words)};
}

stitcher::Decoded windows_as_piece(std::span<const DecodedWindow> windows) {
  stitcher::Decoded piece;
  piece.text = joined_windows(windows);
  piece.words.emplace();
  for (const auto& w : windows) window_words(w, [&](std::string word, std::int64_t t) { piece.words->push_back({std::move(word), t, t}); });
  return piece;
}

}  // namespace vireth::window_join
