// The everyday forms of the edit commands.
#include "text/talk/quick_edit.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "text/char_classes.h"
#include "text/phrase_lexicon.h"
#include "text/talk/edit_services.h"
#include "text/talk/match_memo.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 30> kCapitalsRemovalPhrases = {
    "uncaps", "un caps", "un-caps", "no caps", "no capitals", "remove the caps", "remove caps",
    "remove the capitals", "remove capitals", "remove the capital letters", "remove capital letters",
    "take off the caps", "take the caps off", "take away the caps", "undo the caps", "undo caps", "not caps",
    "no more caps", "no all caps", "remove all caps", "remove the all caps", "get rid of the caps",
    "get rid of the capitals", "uncapitalize", "uncapitalise", "decapitalize", "decapitalise",
    "remove the uppercase", "un capitalise", "un capitalize"};
constexpr std::array<std::string_view, 4> kCapitalsComplaintPhrases = {"too much caps", "too many caps",
                                                                       "too many capitals", "too much capital"};

struct EverydayPhrasing {
  std::string_view phrasing;
  std::string_view canonical;
};
constexpr EverydayPhrasing kEverydayPhrasings[] = {
    {"check for typos", "fix the spelling"}, {"check for mistakes", "proofread this"},
    {"check for errors", "proofread this"}, {"open with something stronger", "make the opening stronger"},
    {"start stronger", "make the opening stronger"}, {"undo the last change", "undo that"},
    {"undo the last edit", "undo that"}, {"undo my last change", "undo that"}, {"undo the change", "undo that"},
    {"undo what you did", "undo that"}, {"take that back", "undo that"}, {"take it back", "undo that"},
    {"make the words thicker", "make it bold"}, {"make the text thicker", "make it bold"},
    {"make it thicker", "make it bold"}, {"make this thicker", "make it bold"},
    {"make the words darker", "make it bold"}, {"thicker", "make it bold"}, {"expatiate on this", "make it longer"},
    {"expatiate on it", "make it longer"}, {"expatiate", "make it longer"}, {"elaborate on this", "make it longer"},
    {"elaborate on it", "make it longer"}, {"elaborate", "make it longer"}, {"cut it down", "make it shorter"},
    {"cut this down", "make it shorter"}, {"trim it down", "make it shorter"}, {"trim this down", "make it shorter"},
    {"make it right", "fix this"}, {"make this right", "fix this"}, {"fix", "fix this"}, {"fix it", "fix this"},
    {"make it correct", "fix the grammar"}, {"uncaps", "remove the capitals"}, {"un caps", "remove the capitals"},
    {"un-caps", "remove the capitals"}, {"no caps", "remove the capitals"}, {"no capitals", "remove the capitals"},
    {"remove the caps", "remove the capitals"}, {"remove caps", "remove the capitals"},
    {"remove the capitals", "remove the capitals"}, {"remove capitals", "remove the capitals"},
    {"remove the capital letters", "remove the capitals"}, {"take off the caps", "remove the capitals"},
    {"take away the caps", "remove the capitals"}, {"undo the caps", "remove the capitals"},
    {"undo caps", "remove the capitals"}, {"not caps", "remove the capitals"}, {"unitalic", "remove the italics"},
    {"unitalicize", "remove the italics"}, {"unitalicise", "remove the italics"}, {"no italics", "remove the italics"},
    {"no italic", "remove the italics"}, {"no bold", "remove the bold"}, {"un bold", "remove the bold"},
    {"un-bold", "remove the bold"}, {"unbold", "remove the bold"}, {"no underline", "remove the underline"},
    {"ununderline", "remove the underline"}, {"plain", "clear formatting"}, {"normal", "clear formatting"},
    {"make it plain", "clear formatting"}, {"make it normal", "clear formatting"}, {"plain text", "clear formatting"},
    {"normal text", "clear formatting"}, {"put an underline under it", "underline this"},
    {"put an underline on it", "underline this"}, {"add an underline", "underline this"},
    {"add underline", "underline this"}, {"add bold", "bold this"}, {"add italics", "italicize this"},
    {"summarize in one line", "make it one sentence"}, {"summarise in one line", "make it one sentence"},
    {"sum it up in one line", "make it one sentence"}, {"in one line", "make it one sentence"},
    {"give me the gist", "summarize this"}, {"the gist", "summarize this"}, {"copy this", "copy that"},
    {"copy it", "copy that"}};
static_assert(std::size(kEverydayPhrasings) == 79);

constexpr std::array<std::string_view, 6> kLeftOutOfQuickWords = {"ok", "pls", "hey", "abeg", "okay", "please"};

// Takes `suffix` off the end of `t` for as long as `t` ends with it.
void trim_suffix_repeatedly(std::string& t, std::string_view suffix) {
  while (t.ends_with(suffix)) t.resize(t.size() - suffix.size());
}

}  // namespace

std::string quick_edit_words(std::string_view text) {
  std::vector<std::string> kept;
  for (std::string& w : talk_words(text)) {
    if (!is_wake_word(w) && !in_table(kLeftOutOfQuickWords, w)) kept.push_back(std::move(w));
  }
  return join_words(kept);
}

std::optional<EditRecognition> caps_complaint(std::span<const std::string> words) {
  const std::string whole = join_words(words);
  std::string t = whole;
  trim_suffix_repeatedly(t, " please");
  for (const std::string_view ending : {" from this", " from it", " in this"}) {
    if (t.ends_with(ending)) {
      t.resize(t.size() - ending.size());
      break;
    }
  }
  trim_suffix_repeatedly(t, " this");
  trim_suffix_repeatedly(t, " it");
  const bool complaint = std::any_of(kCapitalsComplaintPhrases.begin(), kCapitalsComplaintPhrases.end(),
                                     [&](std::string_view c) { return whole.find(c) != std::string::npos; });
  if (!complaint && !in_table(kCapitalsRemovalPhrases, t)) return std::nullopt;
  return RecognitionSteps{{TransformStep{TransformKind::Uncaps}}};
}

std::optional<std::string_view> quick_edit_phrase(std::span<const std::string> words) {
  std::string t = join_words(words);
  trim_suffix_repeatedly(t, " please");
  trim_suffix_repeatedly(t, " this");
  trim_suffix_repeatedly(t, " it");
  for (const EverydayPhrasing& pair : kEverydayPhrasings) {
    std::string p(pair.phrasing);
    trim_suffix_repeatedly(p, " this");
    trim_suffix_repeatedly(p, " it");
    if (t == p) return pair.canonical;
  }
  return std::nullopt;
}

namespace {

// The reading itself, without the memo.
std::optional<EditRecognition> read_quick_edit(std::string_view text) {
  const std::vector<std::string> w = talk_words(text);
  const std::span<const std::string> y = strip_leading_fillers(w);
  if (auto caps = caps_complaint(y)) return caps;
  if (const auto canonical = quick_edit_phrase(y)) {
    if (auto caps = caps_complaint(split_at_spaces(*canonical, false))) return caps;
    if (auto known = recognise_known_edit(*canonical)) return known;
  }
  EditRecognition r = recognise_edit_command(text);
  if (std::holds_alternative<RecognitionSteps>(r) || std::holds_alternative<RecognitionQuickCommand>(r)) return r;
  return std::nullopt;
}

}  // namespace

std::optional<EditRecognition> parse_quick_edit(std::string_view text) {
  const MatchScope scope;
  auto& memo = match_memo().quick_edits;
  std::string key(text);
  if (const auto found = memo.find(key); found != memo.end()) return found->second;
  std::optional<EditRecognition> q = read_quick_edit(text);
  memo.insert_or_assign(std::move(key), q);
  return q;
}

}  // namespace vireth::text::talk
