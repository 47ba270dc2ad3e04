// The text of a reply as its tokens come: what can be sent so far (whole UTF-8 characters only,
// nothing that may still turn out to be the beginning of a stop string), and where a stop string
// ends the reply (the stop string itself is not part of it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::ai_server {

class ReplyText {
 public:
  explicit ReplyText(std::vector<std::string> stops);

  // The whole text decoded so far; returns the new part that can be sent now. After a stop
  // string was found, stopped() holds and nothing more is returned.
  std::string advance(const std::string& decoded);
  // The part still held back, once the reply has ended without a stop string.
  std::string finish();
  bool stopped() const { return stopped_; }
  // All the text sent.
  const std::string& sent() const { return sent_; }

 private:
  std::vector<std::string> stops_;
  std::string decoded_, sent_;
  bool stopped_ = false;
};

// Where a greedy reply caught in a loop began it, when its last tokens repeat one block of 1 to 64
// tokens at least three times over, and over 48 tokens or more: the first token of the block's
// first copy. Such a reply never leaves the loop, and would run on to the end of the context.
std::optional<std::size_t> loop_start(std::span<const std::int32_t> tokens);

// The length of the longest start of `text` that ends on a whole UTF-8 character.
std::size_t whole_characters(std::string_view text);

}  // namespace vireth::ai_server
