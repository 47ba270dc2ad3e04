// The pre-tokenizers: "gpt2", "qwen2", "granite" and "smollm" split rules as hand-written scanners
// over the code points of the text.
#include <functional>

#include "unicode.h"

namespace transcribe::unicode {
namespace {

struct Text {
  std::vector<uint32_t> cps;
  std::vector<uint16_t> flags;
  size_t n() const { return cps.size(); }
  bool letter(size_t i) const { return i < n() && (flags[i] & kLetter); }
  bool number(size_t i) const { return i < n() && (flags[i] & kNumber); }
  bool space(size_t i) const { return i < n() && (flags[i] & kWhitespace); }
  bool other(size_t i) const {
    if (i >= n()) return false;
    const uint16_t f = flags[i];
    if (f & (kWhitespace | kLetter | kNumber)) return false;
    return f & (kUndefined | kSeparator | kAccentMark | kPunctuation | kSymbol | kControl);
  }
  bool newline(size_t i) const { return i < n() && (cps[i] == '\n' || cps[i] == '\r'); }
  size_t run(size_t from, bool (Text::*pred)(size_t) const) const {
    while (from < n() && (this->*pred)(from)) ++from;
    return from;
  }
};

Text decode(std::string_view s) {
  Text t;
  t.cps = utf8_to_codepoints(s);
  t.flags.reserve(t.cps.size());
  for (uint32_t cp : t.cps) t.flags.push_back(codepoint_flags(cp));
  return t;
}

uint32_t lower_ascii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Length of an apostrophe contraction at k ('s 't 'm 'd 're 've 'll), or 0.
size_t contraction(const Text& t, size_t k, bool fold_case) {
  if (t.cps[k] != '\'' || k + 1 >= t.n()) return 0;
  const auto at = [&](size_t i) { return fold_case ? lower_ascii(t.cps[i]) : t.cps[i]; };
  const uint32_t a = at(k + 1);
  if (a == 's' || a == 't' || a == 'm' || a == 'd') return 2;
  if (k + 2 < t.n()) {
    const uint32_t b = at(k + 2);
    if ((a == 'r' && b == 'e') || (a == 'v' && b == 'e') || (a == 'l' && b == 'l')) return 3;
  }
  return 0;
}

size_t gpt2_end(const Text& t, size_t k) {
  if (const size_t len = contraction(t, k, false)) return k + len;
  const size_t o = t.cps[k] == ' ' ? k + 1 : k;
  if (t.letter(o)) return t.run(o, &Text::letter);
  if (t.number(o)) return t.run(o, &Text::number);
  if (t.other(o)) return t.run(o, &Text::other);
  if (t.space(k)) {
    const size_t end = t.run(k, &Text::space);
    if (end == t.n()) return end;
    return end - k == 1 ? k + 1 : end - 1;
  }
  return k + 1;
}

// "qwen2" rules; `granite` groups up to three numbers and does not take newlines after a run
// of other code points.
size_t qwen2_end(const Text& t, size_t k, bool granite) {
  const uint32_t c = t.cps[k];
  if (!t.newline(k)) {
    if (const size_t len = contraction(t, k, true)) return k + len;
    if (!t.number(k) && (t.letter(k) || t.letter(k + 1))) return t.run(k + 1, &Text::letter);
  }
  if (t.number(k)) {
    if (!granite) return k + 1;
    size_t e = k + 1;
    while (e < k + 3 && t.number(e)) ++e;
    return e;
  }
  const uint16_t x = (c == ' ' && k + 1 < t.n()) ? t.flags[k + 1] : t.flags[k];
  if (!(x & (kWhitespace | kLetter | kNumber)) && (t.flags[k] & ~(kNumber | kWhitespace))) {
    size_t e = t.run(c == ' ' ? k + 1 : k, &Text::other);
    if (!granite) e = t.run(e, &Text::newline);
    return e;
  }
  size_t e = k, after_newline = 0;
  while (e < t.n() && t.space(e)) {
    if (t.newline(e)) after_newline = e + 1;
    ++e;
  }
  if (after_newline != 0) return after_newline;
  const size_t w = e - k;
  if (w >= 2 && e < t.n()) return e - 1;
  if (w >= 1) return e;
  return k + 1;
}

std::vector<std::string> split(std::string_view text, const std::function<size_t(const Text&, size_t)>& end_of,
                               bool byte_level) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  const Text t = decode(text);
  for (size_t k = 0; k < t.n();) {
    const size_t e = end_of(t, k);
    std::string w;
    for (size_t i = k; i < e; ++i) {
      const std::string u = codepoint_to_utf8(t.cps[i]);
      if (!byte_level) {
        w += u;
        continue;
      }
      for (unsigned char b : u) w += byte_to_char(b);
    }
    words.push_back(std::move(w));
    k = e;
  }
  return words;
}

}  // namespace

std::vector<std::string> pretokenize_gpt2_bytes(std::string_view text) { return split(text, gpt2_end, true); }

std::vector<std::string> pretokenize_gpt2_raw(std::string_view text) { return split(text, gpt2_end, false); }

// Every ASCII digit on its own (other number code points follow the "gpt2" rules); the "gpt2"
// rules elsewhere, each match ending where a digit begins (the rule for trailing spaces still looks
// at what follows, the digit included).
std::vector<std::string> pretokenize_smollm_bytes(std::string_view text) {
  const auto end_of = [](const Text& t, size_t k) {
    const auto digit = [&](size_t i) { return t.cps[i] >= '0' && t.cps[i] <= '9'; };
    if (digit(k)) return k + 1;
    const size_t e = gpt2_end(t, k);
    for (size_t i = k + 1; i < e; ++i)
      if (digit(i)) return i;
    return e;
  };
  return split(text, end_of, true);
}

std::vector<std::string> pretokenize_qwen2_bytes(std::string_view text) {
  return split(text, [](const Text& t, size_t k) { return qwen2_end(t, k, false); }, true);
}

std::vector<std::string> pretokenize_granite_bytes(std::string_view text) {
  return split(text, [](const Text& t, size_t k) { return qwen2_end(t, k, true); }, true);
}

}  // namespace transcribe::unicode
