// The edit-command catalogue and the classification of edit steps.
#include "text/edit_catalogue.h"

namespace vireth::text {

constexpr std::array<EditCommandInfo, kEditCommandCount> kEditCommands = {{
    {EditCommand::FixGrammar, "fix_grammar", "Fix the grammar.", kRegisterCorrection},
    {EditCommand::FixSpelling, "fix_spelling", "Fix the spelling.", kRegisterCorrection},
    {EditCommand::FixPunctuation, "fix_punctuation", "Fix the punctuation.", kRegisterCorrection},
    {EditCommand::Proofread, "proofread", "Proofread and correct it.", kRegisterCorrection},
    {EditCommand::CleanUp, "clean_up", "Clean it up.", kRegisterCorrection},
    {EditCommand::RemoveFillers, "remove_fillers", "Remove the filler words.", kRegisterCorrection},
    {EditCommand::Formal, "formal", "Make it more formal.", kRegisterFormal},
    {EditCommand::Casual, "casual", "Make it more casual.", kRegisterCasual},
    {EditCommand::Warmer, "warmer", "Make it warmer.", kRegisterOther},
    {EditCommand::Polite, "polite", "Make it more polite.", kRegisterOther},
    {EditCommand::Confident, "confident", "Make it more confident.", kRegisterOther},
    {EditCommand::Persuasive, "persuasive", "Make it more persuasive.", kRegisterOther},
    {EditCommand::Softer, "softer", "Make it softer and gentler.", kRegisterOther},
    {EditCommand::Neutral, "neutral", "Make it more neutral.", kRegisterOther},
    {EditCommand::Apologetic, "apologetic", "Make it apologetic.", kRegisterOther},
    {EditCommand::LessHarsh, "less_harsh", "Make it less harsh.", kRegisterOther},
    {EditCommand::Shorter, "shorter", "Make it shorter.", kRegisterOther},
    {EditCommand::Longer, "longer", "Make it longer, with more detail.", kRegisterOther},
    {EditCommand::Simpler, "simpler", "Make it simpler, in plain English.", kRegisterOther},
    {EditCommand::Summary, "summary", "Summarise it.", kRegisterOther},
    {EditCommand::KeyPoints, "key_points", "Turn it into its key points.", kRegisterList},
    {EditCommand::OneSentence, "one_sentence", "Say it in one sentence.", kRegisterOther},
    {EditCommand::Clearer, "clearer", "Make it clearer.", kRegisterOther},
    {EditCommand::Paraphrase, "paraphrase", "Paraphrase it.", kRegisterOther},
    {EditCommand::Flow, "flow", "Make it flow better.", kRegisterOther},
    {EditCommand::StrongerOpening, "stronger_opening", "Give it a stronger opening.", kRegisterOther},
    {EditCommand::Email, "email", "Turn it into an email.", kRegisterOther},
    {EditCommand::Reply, "reply", "Turn it into a reply.", kRegisterOther},
    {EditCommand::TextMessage, "text_message", "Turn it into a text message.", kRegisterCasual},
    {EditCommand::Notes, "notes", "Turn it into notes.", kRegisterList},
    {EditCommand::ActionItems, "action_items", "Turn it into a list of action items.", kRegisterList},
    {EditCommand::Agenda, "agenda", "Turn it into an agenda.", kRegisterList},
    {EditCommand::ShortPost, "short_post", "Turn it into a short post.", kRegisterOther},
    {EditCommand::OneParagraph, "one_paragraph", "Make it one paragraph.", kRegisterOther},
    {EditCommand::Paragraphs, "paragraphs", "Split it into separate paragraphs.", kRegisterOther},
    {EditCommand::BritishSpelling, "british_spelling", "Use British spelling.", kRegisterOther},
    {EditCommand::AmericanSpelling, "american_spelling", "Use American spelling.", kRegisterOther},
}};

namespace {

constexpr bool rows_in_command_order() {
  for (std::size_t i = 0; i < kEditCommands.size(); ++i) {
    if (static_cast<std::size_t>(kEditCommands[i].command) != i) return false;
  }
  return true;
}
static_assert(rows_in_command_order(), "kEditCommands: row i must be EditCommand i");

constexpr std::string_view kTranslatePrefix = "Translate it into ";

struct SameTextEdit {
  bool operator()(const DeleteLastWords& a, const DeleteLastWords& b) const {
    return a.count == b.count;
  }
  bool operator()(const DeleteLastSentences& a, const DeleteLastSentences& b) const {
    return a.count == b.count;
  }
  bool operator()(const DeleteLastParagraph&, const DeleteLastParagraph&) const { return true; }
  bool operator()(const DeletePhrase& a, const DeletePhrase& b) const {
    return a.phrase == b.phrase;
  }
  bool operator()(const ReplacePhrase& a, const ReplacePhrase& b) const {
    return a.phrase == b.phrase && a.replacement == b.replacement;
  }
  bool operator()(const InsertText& a, const InsertText& b) const {
    return a.text == b.text && a.anchor == b.anchor && a.before == b.before;
  }
  bool operator()(const SelectPhrase& a, const SelectPhrase& b) const {
    return a.phrase == b.phrase;
  }
  bool operator()(const SelectLastSentence&, const SelectLastSentence&) const { return true; }
  bool operator()(const FormatPhrase& a, const FormatPhrase& b) const {
    return a.phrase == b.phrase && a.remove == b.remove && a.style == b.style;
  }
  bool operator()(const TransformPhrase& a, const TransformPhrase& b) const {
    return a.phrase == b.phrase && a.kind == b.kind;
  }
  template <typename A, typename B>
  bool operator()(const A&, const B&) const {
    return false;
  }
};

// TextEdit codes 0–9 map to these groups (both select edits share group 6).
constexpr std::array<std::uint8_t, 10> kTextEditGroups = {0, 1, 2, 3, 4, 5, 6, 6, 7, 8};

}  // namespace

std::uint8_t edit_step_code(const EditStep& step) {
  if (const auto* edit = std::get_if<TextEdit>(&step)) return static_cast<std::uint8_t>(edit->index());
  return static_cast<std::uint8_t>(9 + step.index());
}

bool same_edit_step(const EditStep& a, const EditStep& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<TextEdit>(&a)) {
    return std::visit(SameTextEdit{}, *x, std::get<TextEdit>(b));
  }
  if (const auto* x = std::get_if<FormatStep>(&a)) return *x == std::get<FormatStep>(b);
  if (const auto* x = std::get_if<TransformStep>(&a)) return *x == std::get<TransformStep>(b);
  return std::get<InstructionStep>(a) == std::get<InstructionStep>(b);
}

const EditCommandInfo& edit_command_info(EditCommand command) {
  return kEditCommands.at(static_cast<std::size_t>(command));
}

EditStep edit_command_instruction(EditCommand command) {
  const EditCommandInfo& info = edit_command_info(command);
  return InstructionStep{std::string(info.instruction), info.register_};
}

std::optional<EditStep> tone_instruction(std::uint8_t quick_code) {
  if (quick_code == kQuickMoreFormal) return edit_command_instruction(EditCommand::Formal);
  if (quick_code == kQuickMoreCasual) return edit_command_instruction(EditCommand::Casual);
  return std::nullopt;
}

EditKind edit_command_from_label(const EditStep& step) {
  if (const auto* edit = std::get_if<TextEdit>(&step)) return KindTextEdit{kTextEditGroups[edit->index()]};
  if (const auto* format = std::get_if<FormatStep>(&step)) {
    const auto style = static_cast<std::uint8_t>(format->style);
    if (format->remove) return KindUnformat{style};
    return KindFormat{style};
  }
  if (const auto* transform = std::get_if<TransformStep>(&step)) {
    return KindTransform{static_cast<std::uint8_t>(transform->kind)};
  }
  const std::string& label = std::get<InstructionStep>(step).label;
  for (const EditCommandInfo& info : kEditCommands) {
    if (label == info.instruction) return KindCommand{info.command};
  }
  if (label.size() >= 19 && label.starts_with(kTranslatePrefix) && label.ends_with('.')) {
    return KindTranslate{label.substr(kTranslatePrefix.size(),
                                      label.size() - kTranslatePrefix.size() - 1)};
  }
  return KindUnlisted{};
}

std::string translation_label(std::string_view language) {
  std::string out(kTranslatePrefix);
  out += language;
  out += '.';
  return out;
}

}  // namespace vireth::text
