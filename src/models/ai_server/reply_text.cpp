// The text of a reply as its tokens come (see the header).
#include "models/ai_server/reply_text.h"

#include <algorithm>

namespace vireth::ai_server {

std::size_t whole_characters(std::string_view text) {
  // Walk back over at most three continuation bytes to the lead byte of the last character.
  std::size_t i = text.size(), back = 0;
  while (i > 0 && back < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i, ++back;
  if (i == 0) return text.size();
  const auto lead = static_cast<unsigned char>(text[i - 1]);
  if ((lead & 0xC0) != 0xC0) return text.size();
  const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return back + 1 < need ? i - 1 : text.size();
}

ReplyText::ReplyText(std::vector<std::string> stops) : stops_(std::move(stops)) {
  std::erase_if(stops_, [](const std::string& s) { return s.empty(); });
}

std::string ReplyText::advance(const std::string& decoded) {
  if (stopped_) return {};
  decoded_ = decoded;
  const std::size_t from = sent_.size();
  // A stop string may begin in text already held back, never in text already sent.
  std::size_t cut = std::string::npos;
  for (const auto& stop : stops_) {
    const auto at = decoded_.find(stop, from);
    if (at != std::string::npos) cut = std::min(cut, at);
  }
  if (cut != std::string::npos) {
    stopped_ = true;
    std::string piece = decoded_.substr(from, cut - from);
    sent_ += piece;
    return piece;
  }
  std::size_t end = whole_characters(decoded_);
  // Hold back the longest end of the text that begins a stop string.
  std::size_t hold = 0;
  for (const auto& stop : stops_)
    for (std::size_t n = std::min(stop.size() - 1, end - std::min(end, from)); n > hold; --n)
      if (std::string_view(decoded_).substr(end - n, n) == std::string_view(stop).substr(0, n)) {
        hold = n;
        break;
      }
  end -= hold;
  if (end <= from) return {};
  std::string piece = decoded_.substr(from, end - from);
  sent_ += piece;
  return piece;
}

std::string ReplyText::finish() {
  if (stopped_ || decoded_.size() <= sent_.size()) return {};
  std::string piece = decoded_.substr(sent_.size());
  sent_ += piece;
  return piece;
}

std::optional<std::size_t> loop_start(std::span<const std::int32_t> tokens) {
  constexpr std::size_t kLongestBlock = 64, kShortestLoop = 48;
  for (std::size_t block = 1; block <= kLongestBlock; ++block) {
    const std::size_t span = std::max(3 * block, kShortestLoop);
    if (tokens.size() < span) break;  // longer blocks need longer spans still
    std::size_t start = tokens.size() - span;
    bool periodic = true;
    for (std::size_t i = start; periodic && i + block < tokens.size(); ++i) periodic = tokens[i] == tokens[i + block];
    if (!periodic) continue;
    while (start > 0 && tokens[start - 1] == tokens[start - 1 + block]) --start;
    return start;
  }
  return std::nullopt;
}

}  // namespace vireth::ai_server
