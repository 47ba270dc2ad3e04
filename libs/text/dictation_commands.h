// Edit commands inside a dictation: commands addressed by the wake word inside a piece
// ("… vireth, make it bold") and trailing command sentences ("… Make it more formal."). Decides
// whether they are really about the dictated text, cuts them out of the pieces and hands back
// their edit steps. Also classifies a whole utterance as a quick command. Pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/dictation_text.h"
#include "text/edit_catalogue.h"

namespace vireth::text {

// The piece that held a command, and the command's steps.
struct CommandPiece {
  std::size_t piece = 0;
  std::vector<EditStep> steps;
};

// Per-piece marks of the inline pass: the whole piece was a command (consumed), or the piece was
// cut short before a wake-word command (cut).
struct PieceMarks {
  std::vector<bool> consumed;
  std::vector<bool> cut;
};

struct WakeCommands {
  std::vector<CommandPiece> commands;
  bool addressed = false;  // a command addressed by the wake word was found
};

// Quick-command codes of detect_inline_command beyond the phrase table's 0–6.
inline constexpr std::uint8_t kNoInlineCommand = 7;
inline constexpr std::uint8_t kWholeTextCommand = 9;

// Wake-word commands inside the sentence pieces, at most one per piece. Cuts or consumes the
// pieces that hold them.
WakeCommands find_inline_commands(const DictationModel& model, std::vector<Piece>& pieces,
                                  PieceMarks& marks);

// Trailing command sentences that are about the dictated text; marks their pieces consumed.
std::vector<CommandPiece> accept_trailing_commands(const DictationModel& model,
                                                   std::span<const Piece> pieces,
                                                   PieceMarks& marks, const WakeCommands& wake);

// Swaps phrase and replacement of each replace step whose phrase is not in `text` but whose
// replacement is ("replace Tuesday with Monday" when only Monday was dictated).
std::vector<EditStep> orient_replacements(std::vector<EditStep> steps, std::string_view text);

// Whether the folded phrase occurs as whole words in `padded` (" " + folded text + " ").
bool mentions_padded(std::string_view padded, std::string_view phrase);

// False when some step is an instruction that is neither a catalogue sentence nor a translation.
bool steps_all_understood(std::span<const EditStep> steps);

// 0–6 for an exact quick-command phrase, 9 for an edit command on the whole text, 7 otherwise.
std::uint8_t detect_inline_command(std::string_view text);

// Word tables (counted by the tests).
extern const std::array<std::string_view, 67> kNotAddressedBefore;  // 67
extern const std::array<std::string_view, 60> kNotAddressedAfter;   // 60
extern const std::array<std::string_view, 17> kReferencePronouns;   // 17
extern const std::array<std::string_view, 11> kReferenceTargets;    // 11

}  // namespace vireth::text
