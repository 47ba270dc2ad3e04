// The edit-command catalogue and the classification of edit steps.
#include "text/edit_catalogue.h"

namespace vireth::text {

constexpr std::array<EditCommandInfo, 37> kEditCommands = {{
    {"fix_grammar", "Fix the grammar.", 2},
    {"fix_spelling", "Fix the spelling.", 2},
    {"fix_punctuation", "Fix the punctuation.", 2},
    {"proofread", "Proofread and correct it.", 2},
    {"clean_up", "Clean it up.", 2},
    {"remove_fillers", "Remove the filler words.", 2},
    {"formal", "Make it more formal.", 0},
    {"casual", "Make it more casual.", 1},
    {"warmer", "Make it warmer.", 4},
    {"polite", "Make it more polite.", 4},
    {"confident", "Make it more confident.", 4},
    {"persuasive", "Make it more persuasive.", 4},
    {"softer", "Make it softer and gentler.", 4},
    {"neutral", "Make it more neutral.", 4},
    {"apologetic", "Make it apologetic.", 4},
    {"less_harsh", "Make it less harsh.", 4},
    {"shorter", "Make it shorter.", 4},
    {"longer", "Make it longer, with more detail.", 4},
    {"simpler", "Make it simpler, in plain English.", 4},
    {"summary", "Summarise it.", 4},
    {"key_points", "Turn it into its key points.", 3},
    {"one_sentence", "Say it in one sentence.", 4},
    {"clearer", "Make it clearer.", 4},
    {"paraphrase", "Paraphrase it.", 4},
    {"flow", "Make it flow better.", 4},
    {"stronger_opening", "Give it a stronger opening.", 4},
    {"email", "Turn it into an email.", 4},
    {"reply", "Turn it into a reply.", 4},
    {"text_message", "Turn it into a text message.", 1},
    {"notes", "Turn it into notes.", 3},
    {"action_items", "Turn it into a list of action items.", 3},
    {"agenda", "Turn it into an agenda.", 3},
    {"short_post", "Turn it into a short post.", 4},
    {"one_paragraph", "Make it one paragraph.", 4},
    {"paragraphs", "Split it into separate paragraphs.", 4},
    {"british_spelling", "Use British spelling.", 4},
    {"american_spelling", "Use American spelling.", 4},
}};

namespace {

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

EditStep edit_command_instruction(std::uint8_t id) {
  const EditCommandInfo& info = kEditCommands.at(id);
  return InstructionStep{std::string(info.instruction), info.register_};
}

std::optional<EditStep> tone_instruction(std::uint8_t quick_code) {
  if (quick_code == kQuickMoreFormal) return edit_command_instruction(kFormalCommand);
  if (quick_code == kQuickMoreCasual) return edit_command_instruction(kCasualCommand);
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
  for (std::size_t id = 0; id < kEditCommands.size(); ++id) {
    if (label == kEditCommands[id].instruction) return KindCommand{static_cast<std::uint8_t>(id)};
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
