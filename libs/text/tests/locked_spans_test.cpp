// Tests of the locked spans: the five detectors, overlaps, and the placeholder styles.
#include "text/locked_spans.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

struct LockCase {
  std::string input;
  std::string masked;
  std::vector<std::string> values;
};

TEST(LockedSpans, Detectors) {
  const std::vector<LockCase> cases = {
      {"Nothing to lock here, really.", "Nothing to lock here, really.", {}},
      {"See https://example.com/a.", "See [[1]].", {"https://example.com/a"}},
      {"(see https://example.com/x) ok", "(see [[1]]) ok", {"https://example.com/x"}},
      {"at https://en.wiki.org/A_(b) now", "at [[1]] now", {"https://en.wiki.org/A_(b)"}},
      {"HTTPS://Example.COM/Path", "[[1]]", {"HTTPS://Example.COM/Path"}},
      {"awww.example.com", "awww.example.com", {}},
      {"mail ana.ruiz@example.org today", "mail [[1]] today", {"ana.ruiz@example.org"}},
      {"x@host.c0m y@host.q", "x@host.c0m y@host.q", {}},
      {"y@host.c", "[[1]]", {"y@host.c"}},  // no address, but a file name
      {"@sam_k. said hi, not me@", "[[1]]. said hi, not me@", {"@sam_k"}},
      {"glued@name", "glued@name", {}},
      {"cd /usr/bin then /tmp and //srv/x", "cd [[1]] then /tmp and //srv/x", {"/usr/bin"}},
      {"~/ alone, ~/notes fine", "~/ alone, [[1]] fine", {"~/notes"}},
      {"open report.PDF, report.xyz, .env, a..b.txt", "open [[1]], report.xyz, .env, a..b.txt", {"report.PDF"}},
      {"src/main.rs and docs/ and a//b.rs", "[[1]] and docs/ and a//b.rs", {"src/main.rs"}},
      {"C:\\Users\\ana\\file.txt.", "[[1]].", {"C:\\Users\\ana\\file.txt"}},
      {"run `curl https://x.org` now", "run [[1]] now", {"`curl https://x.org`"}},
      {"a ``x ` y`` b", "a [[1]] b", {"``x ` y``"}},
      {"unmatched ` tick and ``", "unmatched ` tick and ``", {}},
  };
  for (const LockCase& c : cases) {
    const LockedText locked = collect_locked_spans(c.input, PlaceholderStyle::DoubleBrackets);
    EXPECT_EQ(locked.text, c.masked) << c.input;
    std::vector<std::string> values;
    for (const LockedSpan& l : locked.locks) values.push_back(l.value);
    EXPECT_EQ(values, c.values) << c.input;
  }
}

TEST(LockedSpans, StylesAndNumbering) {
  const std::string text = "see a.txt and b.md";
  EXPECT_EQ(collect_locked_spans(text, PlaceholderStyle::DoubleBrackets).text, "see [[1]] and [[2]]");
  EXPECT_EQ(collect_locked_spans(text, PlaceholderStyle::DoubleBraces).text, "see {{1}} and {{2}}");
  EXPECT_EQ(collect_locked_spans(text, PlaceholderStyle::WhiteBrackets).text, "see \u27E61\u27E7 and \u27E62\u27E7");
  const LockedText hashes = collect_locked_spans(text, PlaceholderStyle::Hashes);
  EXPECT_EQ(hashes.locks.at(0), (LockedSpan{"#1#", "a.txt"}));
  EXPECT_EQ(collect_locked_spans(text, static_cast<PlaceholderStyle>(7)).text, "see #1# and #2#");
}

TEST(LockedSpans, HelpersAndTable) {
  EXPECT_EQ(kFileExtensions.size(), 72u);
  EXPECT_EQ(kFileExtensions.front(), "rs");
  EXPECT_EQ(kFileExtensions.back(), "ipynb");
  EXPECT_TRUE(is_file_name("notes.TXT"));
  EXPECT_FALSE(is_file_name("notes."));
  EXPECT_FALSE(is_file_name(".env"));
  EXPECT_FALSE(is_file_name("-.txt"));
  const std::string s = "(a.b))!";
  EXPECT_EQ(trim_span_end(s, 0, s.size()), 5u);
  EXPECT_EQ(trim_span_end(s, 0, 0), 0u);
}

}  // namespace
}  // namespace vireth::text
