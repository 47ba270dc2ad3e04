// The catalogue of the named edit commands (instruction sentence for the AI editor and register)
// and the records in which a recognised edit command travels: EditStep, EditRecognition, EditKind.
// Plain data and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/text_edits.h"
#include "text/text_transforms.h"

namespace vireth::text {

// Registers of an instruction: 0 formal, 1 casual, 2 correction, 3 list-like, 4 anything else.
inline constexpr std::uint8_t kRegisterFormal = 0;
inline constexpr std::uint8_t kRegisterCasual = 1;
inline constexpr std::uint8_t kRegisterCorrection = 2;
inline constexpr std::uint8_t kRegisterList = 3;
inline constexpr std::uint8_t kRegisterOther = 4;

// The named edit commands; the value is the command's id, its row in kEditCommands and the
// number its phrase list carries in the lexicon. A new command goes at the end.
enum class EditCommand : std::uint8_t {
  FixGrammar, FixSpelling, FixPunctuation, Proofread, CleanUp, RemoveFillers, Formal, Casual,
  Warmer, Polite, Confident, Persuasive, Softer, Neutral, Apologetic, LessHarsh, Shorter, Longer,
  Simpler, Summary, KeyPoints, OneSentence, Clearer, Paraphrase, Flow, StrongerOpening, Email,
  Reply, TextMessage, Notes, ActionItems, Agenda, ShortPost, OneParagraph, Paragraphs,
  BritishSpelling, AmericanSpelling,
  None = 0xFF,  // what a lookup gives when the words name no command
};

inline constexpr std::size_t kEditCommandCount =
    static_cast<std::size_t>(EditCommand::AmericanSpelling) + 1;
static_assert(static_cast<std::size_t>(EditCommand::None) > kEditCommandCount,
              "EditCommand::None must stay clear of the commands");

struct EditCommandInfo {
  EditCommand command;
  std::string_view name;         // the identifier other subsystems use ("fix_grammar")
  std::string_view instruction;  // the sentence for the AI editor ("Fix the grammar.")
  std::uint8_t register_;
};

// The edit commands in id order (row i is EditCommand i).
extern const std::array<EditCommandInfo, kEditCommandCount> kEditCommands;

// The catalogue row of a command other than None.
const EditCommandInfo& edit_command_info(EditCommand command);

// A style change of the whole text.
struct FormatStep {
  bool remove = false;
  FormatStyle style = FormatStyle::Bold;
  friend bool operator==(const FormatStep&, const FormatStep&) = default;
};

// A transform of the whole text.
struct TransformStep {
  TransformKind kind = TransformKind::Upper;
  friend bool operator==(const TransformStep&, const TransformStep&) = default;
};

// A sentence for the AI editor: a catalogue instruction, "Translate it into <language>." or a
// free-form instruction quoted from the utterance.
struct InstructionStep {
  std::string label;
  std::uint8_t register_ = kRegisterOther;
  friend bool operator==(const InstructionStep&, const InstructionStep&) = default;
};

// One operation asked for. Codes: 0–9 the TextEdit variants, 10 Format, 11 Transform,
// 12 Instruction.
using EditStep = std::variant<TextEdit, FormatStep, TransformStep, InstructionStep>;

// Numeric code of a step (0–12).
std::uint8_t edit_step_code(const EditStep& step);
// Same variant with all fields equal (labels compared byte for byte).
bool same_edit_step(const EditStep& a, const EditStep& b);

// The result of recognising an utterance as an edit command.
struct RecognitionEmpty {};
struct RecognitionQuickCommand {
  std::uint8_t code = 0;  // 0 take back, 1 delete, 2 undo, 3 redo, 4 copy, 5 formal, 6 casual
};
inline constexpr std::uint8_t kQuickMoreFormal = 5;
inline constexpr std::uint8_t kQuickMoreCasual = 6;
struct RecognitionSteps {
  std::vector<EditStep> steps;
};
struct RecognitionNotEdit {};
using EditRecognition =
    std::variant<RecognitionEmpty, RecognitionQuickCommand, RecognitionSteps, RecognitionNotEdit>;

// The classification of one step.
struct KindFormat { std::uint8_t style = 0; };
struct KindUnformat { std::uint8_t style = 0; };
struct KindTransform { std::uint8_t kind = 0; };
struct KindCommand { EditCommand id = EditCommand::FixGrammar; };
struct KindTranslate { std::string language; };
struct KindUnlisted {};
struct KindTextEdit { std::uint8_t group = 0; };
using EditKind = std::variant<KindFormat, KindUnformat, KindTransform, KindCommand, KindTranslate,
                              KindUnlisted, KindTextEdit>;

// The Instruction step with the catalogue sentence and register of a command other than None.
EditStep edit_command_instruction(EditCommand command);

// The instruction of the quick command "more formal" or "more casual" (codes 5 and 6), as the
// catalogue commands "Make it more formal." and "Make it more casual."; nothing for other codes.
std::optional<EditStep> tone_instruction(std::uint8_t quick_code);

// The kind of a step; instruction labels are compared exactly, byte for byte.
EditKind edit_command_from_label(const EditStep& step);

// "Translate it into " + language + "."
std::string translation_label(std::string_view language);

}  // namespace vireth::text
