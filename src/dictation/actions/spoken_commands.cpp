// Spoken commands said in an ordinary dictation (see spoken_commands.h).
#include "dictation/actions/spoken_commands.h"

#include "dictation/spoken_command/capture.h"
#include "text/dictation_commands.h"
#include "text/fold.h"
#include "text/inline_commands.h"
#include "text/quick_edits.h"
#include "text/sound_alike.h"
#include "text/talk/addressed.h"
#include "text/talk/quick_edit.h"
#include "text/talk_words.h"
#include "text/utf8_chars.h"

namespace vireth::actions {

const std::array<std::string_view, 33> kBareQuickEditKeys = {
    "all caps", "uncaps", "no caps", "remove the capitals", "remove capitals", "remove the caps", "lowercase",
    "bold", "unbold", "un bold", "no bold", "italic", "italics", "unitalic", "no italics", "no italic",
    "underline", "no underline", "plain", "normal", "plain text", "shorter", "longer", "simpler", "formal",
    "casual", "fix", "uppercase", "capitals", "strikethrough", "bullets", "numbered", "thanks"};

namespace {

constexpr std::size_t kBareEditWords = 8;
// Longer than this, an utterance is dictated text: a command said as a whole is short, whatever
// edit words a long dictation holds ("… we still need to make it faster …").
constexpr std::size_t kWholeCommandWords = 16;

bool is_bare_quick_edit(std::string_view utterance) {
  if (text::words_with_apostrophes(utterance).size() > kBareEditWords) return false;
  const std::string key = text::talk::quick_edit_words(utterance);
  if (!text::in_word_list(kBareQuickEditKeys, key)) return false;
  const std::string_view read = key == "fix" ? "fix this" : key == "numbered" ? "number this" : std::string_view(key);
  return text::talk::parse_quick_edit(read).has_value();
}

}  // namespace

std::optional<std::string> match_bare_quick_edit(std::string_view utterance) {
  if (is_bare_quick_edit(utterance) || text::match_quick_edit(utterance)) return std::string(utterance);
  if (auto alike = text::phonetic_alike(utterance);
      alike && text::detect_inline_command(*alike) != text::kNoInlineCommand)
    return alike;
  return std::nullopt;
}

SpokenInDictation find_spoken_commands(std::string_view utterance) {
  const std::string trimmed(text::trim_white_space(utterance));
  const text::talk::AddressedSplit addressed = text::talk::find_addressed_command(trimmed);
  if (const auto* whole = std::get_if<text::talk::WholeRequest>(&addressed)) {
    return {FoundCommand{std::string(text::trim_white_space(whole->request)), command::kTalkDictateKey, true}, {}, {}};
  }
  // Dictated text before a command ("Good morning. Make it bold.") is no command as a whole: the
  // inline pass cuts the command out of it, and the text is pasted. Nor is a question about an
  // edit ("Can you make that bold?"): it is dictated as asked; said to the assistant by name, it
  // was taken above.
  const auto said = text::apply_inline_commands(trimmed);
  const bool short_enough = text::words_with_apostrophes(trimmed).size() <= kWholeCommandWords;
  if ((!said || text::is_blank(said->text)) && short_enough && !text::is_asked_as_question(trimmed)) {
    if (const auto code = text::detect_inline_command(trimmed); code != text::kNoInlineCommand) {
      const auto kind = code < text::kNoInlineCommand ? command::kDictationScratch : command::kDictationInstruction;
      return {FoundCommand{trimmed, kind, false}, {}, {}};
    }
    if (auto request = match_bare_quick_edit(trimmed))
      return {FoundCommand{std::move(*request), command::kDictationInstruction, false}, {}, {}};
  }
  if (const auto* then = std::get_if<text::talk::DictatedThenRequest>(&addressed)) {
    return {std::nullopt, std::string(text::trim_white_space(then->dictated)),
            FoundCommand{std::string(text::trim_white_space(then->request)), command::kTalkDictateKey, false}};
  }
  return {};
}

FoundCommand scratch_previous_dictation() { return {"scratch that", command::kDictationScratch, false}; }

}  // namespace vireth::actions
