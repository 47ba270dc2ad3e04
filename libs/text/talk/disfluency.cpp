// The spoken disfluency clean-up.
#include "text/talk/disfluency.h"

#include <vector>

#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text::talk {

const std::array<std::string_view, 17> kHesitationSounds = {
    "um", "uh", "er", "hm", "mm", "ah", "eh", "umm", "uhh", "uhm", "erm", "hmm", "mmm", "euh", "\u00E4h", "ehm",
    "\u00E4hm"};

namespace {

// One kept token: its span of the input and what follows it up to the next token.
struct Segment {
  std::string_view text;
  std::string gap;
  std::string lowered;
};

bool has_letter(std::string_view word) {
  std::size_t pos = 0;
  while (pos < word.size()) {
    const DecodedChar d = decode_char(word, pos);
    if ((d.ch < 0x80 && ((d.ch | 0x20) >= U'a' && (d.ch | 0x20) <= U'z')) || (d.ch >= 0xAA && is_alphabetic(d.ch))) {
      return true;
    }
    pos += d.len;
  }
  return false;
}

// Whether the last `run` segments repeat the `run` before them.
bool ends_with_repeat(const std::vector<Segment>& kept, std::size_t run) {
  if (kept.size() < 2 * run) return false;
  const std::size_t last = kept.size() - run;
  for (std::size_t i = 0; i < run; ++i) {
    const Segment& a = kept[last - run + i];
    const Segment& b = kept[last + i];
    if (a.lowered != b.lowered || !has_letter(b.text)) return false;
  }
  return true;
}

}  // namespace

std::string remove_disfluencies(std::string_view text) {
  const std::vector<TalkToken> tokens = tokenise(text);
  std::vector<Segment> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TalkToken& t = tokens[i];
    const std::size_t gap_end = i + 1 < tokens.size() ? tokens[i + 1].start : text.size();
    const std::string_view gap = text.substr(t.end, gap_end - t.end);
    if (in_table(kHesitationSounds, t.word)) {
      if (!kept.empty()) {
        TalkToken probe;
        for (const char c : gap) {
          if (c != ',') probe.before.push_back(c);
        }
        kept.back().gap = has_break(probe) ? probe.before : std::string(" ");
      }
      continue;
    }
    const std::string_view span = text.substr(t.start, t.end - t.start);
    kept.push_back({span, std::string(gap), lowercase_full(span)});
    for (const std::size_t run : {std::size_t{2}, std::size_t{1}}) {
      if (!ends_with_repeat(kept, run)) continue;
      std::string moved = std::move(kept.back().gap);
      kept.resize(kept.size() - run);
      kept.back().gap = std::move(moved);
      break;
    }
  }
  std::string out;
  if (!tokens.empty()) out = std::string(trim_white_space(text.substr(0, tokens.front().start)));
  for (const Segment& s : kept) {
    out.append(s.text);
    out.append(s.gap);
  }
  std::string_view result = trim_white_space(out);
  while (!result.empty() && (result.front() == ',' || result.front() == ' ')) result.remove_prefix(1);
  return std::string(result);
}

}  // namespace vireth::text::talk
