// Follow-up chips (see the header).
#include "text/shape/follow_up_chips.h"

#include <array>

#include "text/shape/text_pieces.h"

namespace vireth::text::shape {
namespace {

struct ChipRow {
  std::string_view id;
  std::string_view request;
};
// Indexed by `ChipKind`.
constexpr std::array<ChipRow, 8> kChipRows = {{
    {"another", "Another one, please."},
    {"shorter", "Make it shorter."},
    {"more_formal", "Make it more formal."},
    {"warmer", "Make it warmer."},
    {"simpler", "Explain it more simply."},
    {"example", "Give me an example."},
    {"five_more", "Give me 5 more."},
    {"translate", "Translate that into {}."},
}};

}  // namespace

std::vector<ChipKind> chips_for_answer_kind(AskTask kind) {
  using C = ChipKind;
  switch (kind) {
    case AskTask::fact: case AskTask::explain: case AskTask::howto: case AskTask::word: case AskTask::maths:
    case AskTask::coding:
      return {C::simpler, C::example};
    case AskTask::writing: case AskTask::long_writing: case AskTask::rewrite:
      return {C::shorter, C::more_formal, C::warmer, C::translate};
    case AskTask::summary:
      return {C::shorter, C::simpler};
    case AskTask::joke: case AskTask::pun: case AskTask::riddle: case AskTask::game:
      return {C::another, C::translate};
    case AskTask::poem: case AskTask::story: case AskTask::toast: case AskTask::wish: case AskTask::prayer:
      return {C::another, C::shorter, C::warmer, C::translate};
    case AskTask::slogan: case AskTask::names: case AskTask::brainstorm: case AskTask::recommend:
      return {C::five_more, C::shorter};
    case AskTask::advice: case AskTask::plan: case AskTask::compare:
      return {C::simpler, C::shorter};
    default:
      return {};
  }
}

std::string follow_up_chip_texts(ChipKind chip, const std::optional<std::string>& language) {
  const std::string_view request = kChipRows[static_cast<std::size_t>(chip)].request;
  if (chip != ChipKind::translate) return std::string(request);
  return replace_all(request, "{}", language.value_or("French"));
}

std::string_view chip_id(ChipKind chip) { return kChipRows[static_cast<std::size_t>(chip)].id; }

std::optional<ChipKind> chip_kind_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kChipRows.size(); ++i)
    if (kChipRows[i].id == id) return static_cast<ChipKind>(i);
  return std::nullopt;
}

}  // namespace vireth::text::shape
