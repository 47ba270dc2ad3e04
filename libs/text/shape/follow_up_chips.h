// The follow-up chips under an answer ("Make it shorter.", "Another one, please."): the chip kinds,
// the short ids they travel under, their request texts and the chips of each task kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/shape/ask_task.h"

namespace vireth::text::shape {

enum class ChipKind : std::uint8_t { another, shorter, more_formal, warmer, simpler, example, five_more, translate };

// The chips of the kind's answers in the order they are offered; empty for the kinds without chips.
std::vector<ChipKind> chips_for_answer_kind(AskTask kind);

// The chip's request; the translate chip names the language, "French" when none is given.
std::string follow_up_chip_texts(ChipKind chip, const std::optional<std::string>& language);

std::string_view chip_id(ChipKind chip);
// The chip whose id is byte for byte the text; none otherwise.
std::optional<ChipKind> chip_kind_from_id(std::string_view id);

}  // namespace vireth::text::shape
