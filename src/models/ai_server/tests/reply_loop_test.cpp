// A greedy reply that has begun to repeat one block of tokens over and over is found, with where
// its first copy began, and a reply that only repeats a little is not.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "models/ai_server/reply_text.h"

namespace vireth::ai_server {
namespace {

// `lead` distinct tokens, then `copies` copies of a block of `block` distinct tokens.
std::vector<std::int32_t> reply(std::size_t lead, std::size_t block, std::size_t copies) {
  std::vector<std::int32_t> t;
  for (std::size_t i = 0; i < lead; ++i) t.push_back(static_cast<std::int32_t>(1000 + i));
  for (std::size_t c = 0; c < copies; ++c)
    for (std::size_t i = 0; i < block; ++i) t.push_back(static_cast<std::int32_t>(i));
  return t;
}

TEST(ReplyLoop, IsThreeCopiesOfABlockOverAtLeast48TokensFromItsFirstCopy) {
  const struct {
    std::size_t lead, block, copies;
    bool loop;
  } cases[] = {
      {10, 1, 48, true},    // one token 48 times
      {10, 1, 47, false},   // … 47 times
      {0, 8, 6, true},      // 48 tokens of an 8-token block
      {0, 8, 5, false},     // 40 tokens
      {30, 46, 3, true},    // a sentence three times: the editor's runaway
      {30, 46, 2, false},   // a sentence said twice stays
      {5, 64, 3, true},     // the longest block
      {5, 65, 3, false},    // longer blocks are not looked for
      {200, 1, 0, false},   // no repeat at all
  };
  for (const auto& c : cases) {
    const auto tokens = reply(c.lead, c.block, c.copies);
    const auto start = loop_start(tokens);
    EXPECT_EQ(start.has_value(), c.loop) << c.lead << " + " << c.copies << " × " << c.block;
    if (start && c.loop) {
      EXPECT_EQ(*start, c.lead) << c.lead << " + " << c.copies << " × " << c.block;
    }
  }
  // A loop followed by other tokens is over: only the end of the reply counts.
  auto over = reply(0, 20, 3);
  over.push_back(9999);
  EXPECT_FALSE(loop_start(over));
}

}  // namespace
}  // namespace vireth::ai_server
