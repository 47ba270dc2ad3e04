// Hostile input for the output guards and compose checks: random UTF-8 built from the characters
// that stress case mapping, folding and offsets (İ, ß, combining marks, CRLF, quotes, brackets,
// placeholders) must give results without crashing, and every text they return is valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "text/answer_checks.h"
#include "text/email_frame.h"
#include "text/email_parts.h"
#include "text/invented_details.h"
#include "text/lock_tables.h"
#include "text/locked_spans.h"
#include "text/lost_details.h"
#include "text/output_check.h"
#include "text/output_preamble.h"
#include "text/register_helpers.h"
#include "text/reply_context.h"
#include "text/reply_message.h"
#include "text/transform_prompt.h"

namespace vireth::text {
namespace {

std::string random_guard_text(std::mt19937& rng) {
  static constexpr std::string_view kPieces[] = {
      "\u0130", "\u00df", "e\u0301", "\u0308", "\r\n", "\n", " ", "\t", "\"", "\"\"\"", "'", "\u2019", "\u201C",
      "\u00AB", "\u00BB", "`", "```", "[", "]", "[[1]]", "{{2}}", "#1#", "(", ")", ":", ",", ".", "!", "?",
      "@", "/", "~/", "\\", "C:\\", "https://", "www.", "a.txt", "0", "7", "12", "1,234", "3.50", "10:30", "10h30",
      "\u4e09\u4e2a", "\u5341", "3\u6708", "twenty-one", "quatre-vingt", "one", "Hi", "Dear", "Subject:", "Thanks,",
      "Best regards", "From:", "To:", "wrote:", ">", "Sarah", "Monday", "because ", "i can't ", "CANNOT_TRANSFORM",
      "Sure! Here's the text:", "\u00bf", "\u00a1", "ana@x.org", "\u1ecd", "\u0645", "\U0001F600", "-", "*", "'s"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 30);
  std::string s;
  for (int i = length(rng); i > 0; --i) s += kPieces[pick(rng)];
  return s;
}

bool is_valid_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

void expect_valid(std::string_view s, std::string_view input) { EXPECT_TRUE(is_valid_text(s)) << input; }

TEST(GuardRobustness, RandomInputs) {
  std::mt19937 rng(20261219);
  for (int round = 0; round < 1000; ++round) {
    const std::string a = random_guard_text(rng);
    const std::string b = random_guard_text(rng);
    const std::string c = random_guard_text(rng);
    expect_valid(strip_output_preamble(a), a);
    (void)is_cannot_transform_reply(a);
    (void)answer_keeps_content(a, b, c);
    (void)classify_instruction(a);
    const LockedText locked = collect_locked_spans(a, static_cast<PlaceholderStyle>(round % 5));
    expect_valid(locked.text, a);
    // Unmasking gives the input back whenever the input held no placeholder of its own.
    const bool own_tokens = std::any_of(locked.locks.begin(), locked.locks.end(),
                                        [&](const LockedSpan& l) { return a.find(l.token) != std::string::npos; });
    if (!own_tokens) {
      EXPECT_EQ(restore_locked_tokens(locked.text, locked.locks), a);
    }
    for (const bool counts : {false, true})
      if (const auto restored = numbers_survive(locked.locks, a, b + locked.text, {counts, false, true}))
        expect_valid(*restored, a);
    expect_valid(normalise_numerals(b), b);
    expect_valid(translation_polish_prompt(a), a);
    (void)detect_register(a);
    (void)address_form_kept("German", a, b);
    (void)opens_like_email(a);
    expect_valid(folded_prefix3(a), a);
    std::string piece = a;
    std::string out;
    add_spanish_opening_mark(piece, out);
    expect_valid(out, a);
    std::vector<std::string> lines = split_lines_crlf(a);
    split_greeting_line(lines, 0);
    for (const std::string& l : lines) expect_valid(l, a);
    expect_valid(drop_placeholder_sentences(a), a);
    expect_valid(email_frame(a, b, c), a);
    expect_valid(finish_email_output(c, a, b), a);
    const ReplyContext context = build_reply_context(a, b, round % 2 ? std::optional<std::string_view>(c) : std::nullopt);
    for (const std::string& ask : context.open_asks) expect_valid(ask, a);
    for (const std::string& d : invented_details(a, b, c)) expect_valid(d, c);
    for (const std::string& d : lost_details(a, b)) expect_valid(d, a);
    expect_valid(tidy_reply_suggestion(a), a);
    expect_valid(screen_reply_message(a, b), b);
  }
}

}  // namespace
}  // namespace vireth::text
