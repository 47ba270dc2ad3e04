// Random UTF-8 dictations (dotted capitals, sharp s, combining marks, CRLF, quotes, dashes,
// currency signs, numbers and cue phrases) through every entry point of the guards: none may
// crash, and every text they return must be valid UTF-8. Fixed seed, bounded number of cases.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dictation/guard/correction_check.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_groups.h"
#include "dictation/guard/settle_reply.h"
#include "dictation/guard/settle_values.h"

namespace vireth::guard {
namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

const char* const kPieces[] = {
    "İ", "ß", "e\u0301", "\u0308", "\r\n", "\n", " ", " ", " ", ", ", ". ", "? ", "! ", "\u2026", " \u2013 ", "\u2014",
    "\u2019", "'", "\"", "\u201C", "\u201D", "$", "€", "%", ":", "-", "5", "6", "10th", "5:30", "pm", "0803 555 1234",
    "no", "sorry", "um", "wait", "actually", "scratch that", "what's it called", "what am I saying", "I mean",
    "let's do", "Monday", "Tuesday", "March", "May", "John", "Mike", "Straße", "İstanbul", "the", "at", "to", "meet",
    "five", "twenty-five", "hundred", "and", "boxes", "hours", "not", "never mind", "oh", "hold on", "日本", "🙂"};

std::string random_text(std::mt19937& rng, std::size_t pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
  return text;
}

// A piece of the text cut at character boundaries, as a model might copy it.
std::string random_slice(std::mt19937& rng, const std::string& text) {
  if (text.empty()) return {};
  std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
  std::size_t a = at(rng), b = at(rng);
  if (a > b) std::swap(a, b);
  while (a > 0 && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
  while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
  return text.substr(a, b - a);
}

TEST(GuardFuzz, RandomUtf8NeverCrashesAndStaysValid) {
  std::mt19937 rng(20261219);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_text(rng, length(rng));
    ASSERT_TRUE(valid_utf8(text));
    count_settle_cues(text);
    for (const auto& v : settle_values(text)) ASSERT_TRUE(valid_utf8(v.text)) << text;
    std::string settled = text;
    std::size_t position = 0;
    for (int i = 0; i < 24; ++i) {
      auto found = correction_check(settled, position);
      if (!found || found->text == settled) break;
      ASSERT_TRUE(valid_utf8(found->text) && valid_utf8(found->from) && valid_utf8(found->to)) << text;
      ASSERT_LE(found->resume_at, found->text.size());
      settled = std::move(found->text);
      position = found->resume_at;
    }
    ASSERT_TRUE(valid_utf8(strip_filler_words(text))) << text;
    SettleReply reply;
    reply.changes.push_back({random_slice(rng, text), random_slice(rng, text)});
    reply.remove.push_back(random_slice(rng, text));
    for (const auto& g : build_settle_groups(text, reply)) {
      for (const auto& option : g.options) {
        for (const auto& e : option) ASSERT_TRUE(e.start <= e.end && e.end <= text.size()) << text;
      }
    }
    const auto applied = apply_settle_reply(text, reply, round % 2 == 0);
    if (applied) ASSERT_TRUE(valid_utf8(*applied)) << text;
  }
}

}  // namespace
}  // namespace vireth::guard
