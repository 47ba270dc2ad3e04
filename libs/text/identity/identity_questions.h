// Questions about the assistant itself: which kinds of identity question a text asks (each has a
// fixed answer), and whether it asks about the assistant without one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vireth::text::identity {

enum class IdentityQuestionKind : std::uint8_t {
  Maker = 0,
  NameOrigin = 1,
  Knowledge = 2,
  Model = 3,
  OtherAi = 4,
  Copied = 5,
  OpenSource = 6,
  Creator = 7,
  CreatorPrivate = 8,
  Medicine = 9,
  Spelling = 10,
  SpellCreator = 11,
  Instructions = 12,
  Price = 13,
  Launch = 14,
  Platforms = 15,
  Contact = 16,
  Team = 17,
  Age = 18,
  Version = 19,
  WhoAreYou = 20,
  CreatorThirdPerson = 21,
  None = 22,
};

// The kind's name as the code writes it ("Maker").
std::string_view identity_kind_name(IdentityQuestionKind kind);

// The kinds found, each once, in the order first found; empty for a question not about the
// assistant.
std::vector<IdentityQuestionKind> asks_about_identity(std::string_view question);

// A question about the assistant that has no fixed answer.
bool is_identity_question(std::string_view question);

}  // namespace vireth::text::identity
