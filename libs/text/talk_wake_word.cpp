// Minimal form of the talk-understanding wake-word rule, over the shared wake-word forms.
#include "text/talk_wake_word.h"

#include <algorithm>
#include <array>

#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {

namespace {

// A word of the request: its lower-case letters and where it ends in the input.
struct RequestWord {
  std::string lowered;
  std::size_t end;
};

RequestWord word_at(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const DecodedChar d = decode_char(text, pos);
    if (is_alphanumeric(d.ch)) break;
    pos += d.len;
  }
  std::size_t end = pos;
  while (end < text.size()) {
    const DecodedChar d = decode_char(text, end);
    if (!is_alphanumeric(d.ch)) break;
    end += d.len;
  }
  return {lowercase_full(text.substr(pos, end - pos)), end};
}

// The end of a wake word starting at pos, or npos.
std::size_t wake_end(std::string_view text, std::size_t pos) {
  const RequestWord first = word_at(text, pos);
  if (first.lowered.empty()) return std::string_view::npos;
  if (first.lowered == kWakeName ||
      std::find(kMisheardWakeWords.begin(), kMisheardWakeWords.end(), first.lowered) != kMisheardWakeWords.end())
    return first.end;
  if (std::find(kMisheardWakeFirsts.begin(), kMisheardWakeFirsts.end(), first.lowered) != kMisheardWakeFirsts.end()) {
    const RequestWord second = word_at(text, first.end);
    if (std::find(kMisheardWakeSeconds.begin(), kMisheardWakeSeconds.end(), second.lowered) !=
        kMisheardWakeSeconds.end())
      return second.end;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view strip_wake_word(std::string_view request) {
  static constexpr std::array<std::string_view, 4> kGreetings = {"hey", "okay", "ok", "hello"};
  std::size_t end = wake_end(request, 0);
  if (end == std::string_view::npos) {
    const RequestWord greeting = word_at(request, 0);
    if (std::find(kGreetings.begin(), kGreetings.end(), greeting.lowered) == kGreetings.end()) return request;
    end = wake_end(request, greeting.end);
    if (end == std::string_view::npos) return request;
  }
  while (end < request.size()) {
    const DecodedChar d = decode_char(request, end);
    if (is_alphanumeric(d.ch)) break;
    end += d.len;
  }
  return request.substr(end);
}

}  // namespace vireth::text
