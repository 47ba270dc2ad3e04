// Wake-word commands and trailing command sentences inside a dictation.
#include "text/dictation_commands.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/command_predicates.h"
#include "text/edit_command.h"
#include "text/fold.h"
#include "text/phrase_lexicon.h"
#include "text/quick_edits.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text {

constexpr std::array<std::string_view, 67> kNotAddressedBefore = {
    "to", "told", "tell", "tells", "telling", "ask", "asked", "asks", "asking", "the", "a", "an",
    "with", "use", "using", "used", "uses", "in", "on", "for", "from", "about", "by", "of", "my",
    "our", "your", "his", "her", "their", "its", "love", "loves", "loved", "like", "likes",
    "liked", "try", "tried", "trying", "called", "named", "that", "than", "at", "into", "via",
    "through", "is", "was", "open", "opened", "install", "installed", "download", "downloaded",
    "bought", "buy", "get", "got", "new", "old", "this", "said", "says", "say", "thanks"};

constexpr std::array<std::string_view, 60> kNotAddressedAfter = {
    "is", "isn't", "was", "wasn't", "are", "were", "does", "doesn't", "did", "didn't", "do",
    "has", "had", "have", "makes", "made", "turns", "turned", "translates", "translated", "fixes",
    "fixed", "changes", "changed", "puts", "adds", "added", "removes", "removed", "deletes",
    "deleted", "works", "worked", "helps", "helped", "lets", "let", "also", "always", "never",
    "really", "should", "may", "might", "must", "shall", "can't", "won't", "and", "or", "but",
    "app", "team", "users", "itself", "to", "then", "now", "keeps", "kept"};

constexpr std::array<std::string_view, 17> kReferencePronouns = {
    "it", "ca", "ça", "eso", "das", "everything", "these", "those", "this", "that", "them", "cela",
    "ceci", "esto", "isso", "isto", "dies"};

constexpr std::array<std::string_view, 11> kReferenceTargets = {
    "the whole thing", "all of it", "the text", "the above", "the last sentence",
    "the first sentence", "the last paragraph", "the last line", "the first line",
    "the last word", "the first word"};

namespace {

constexpr std::array<std::string_view, 3> kGreetingWords = {"ok", "okay", "hey"};
constexpr std::array<std::string_view, 13> kWakeFillers = {
    "oh", "no", "ah", "um", "uh", "er", "erm", "hmm", "oops", "wait", "actually", "whoops", "sorry"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kWakeFillerPairs = {
    {{"i", "mean"}, {"my", "bad"}, {"hold", "on"}}};
constexpr std::array<std::string_view, 4> kModalWords = {"could", "would", "will", "can"};
constexpr std::size_t kFillerReach = 5;

const std::string& word_at(const DictationModel& m, std::size_t w) { return m.words()[w].text; }

// The word where the command after a wake word starts at w, or nothing.
std::optional<std::size_t> wake_at(const DictationModel& m, const SentencePiece& piece,
                                   std::size_t w) {
  const std::string& word = word_at(m, w);
  if (word == kWakeName) return w + 1;
  if (w != piece.first) return std::nullopt;
  if (is_wake_word(word)) return w + 1;
  if (w + 1 < piece.end && is_wake_pair(word, word_at(m, w + 1))) {
    return w + 2;
  }
  return std::nullopt;
}

// Where the dictation before a wake word at w ends, or nothing when w is talked about.
std::optional<std::size_t> cut_before_wake(const DictationModel& m, const SentencePiece& piece,
                                           std::size_t w) {
  if (w == piece.first) return piece.first;
  const auto& gaps = m.gaps();
  if (in_word_list(kGreetingWords, word_at(m, w - 1))) {
    if (w - 1 == piece.first) return piece.first;
    if (gaps[w - 1].pause) return w - 1;
  }
  std::size_t at = w;  // earliest filler walked over
  std::size_t walked = 0;
  while (at > piece.first && walked < kFillerReach) {
    if (at - 1 > piece.first && walked + 2 <= kFillerReach &&
        std::any_of(kWakeFillerPairs.begin(), kWakeFillerPairs.end(), [&](const auto& pair) {
          return word_at(m, at - 2) == pair.first && word_at(m, at - 1) == pair.second;
        })) {
      at -= 2;
      walked += 2;
    } else if (in_word_list(kWakeFillers, word_at(m, at - 1))) {
      --at;
      ++walked;
    } else {
      break;
    }
  }
  if (walked > 0) {
    if (at == piece.first) return piece.first;
    if (gaps[at].pause) return at;
  }
  if (in_word_list(kNotAddressedBefore, word_at(m, w - 1))) return std::nullopt;
  return w;
}

bool is_addressed(const DictationModel& m, const SentencePiece& piece, std::size_t s) {
  if (m.gaps()[s].pause) return true;
  const std::string& c = word_at(m, s);
  if (in_word_list(kNotAddressedAfter, c)) return false;
  if (in_word_list(kModalWords, c)) return s + 1 < piece.end && word_at(m, s + 1) == "you";
  return true;
}

std::string piece_text(const DictationModel& m, const SentencePiece& piece) {
  const std::string text = m.render_whole(piece);
  return piece.trimmed ? capitalise_first(text) : text;
}

std::string padded_fold(std::string_view text) { return pad_with_blanks(fold_accents_and_quotes(text)); }

// The phrase a step names in the text (the anchor for an insert), if it names one.
const std::string* named_phrase(const EditStep& step) {
  const auto* edit = std::get_if<TextEdit>(&step);
  if (!edit) return nullptr;
  if (const auto* e = std::get_if<DeletePhrase>(edit)) return &e->phrase;
  if (const auto* e = std::get_if<ReplacePhrase>(edit)) return &e->phrase;
  if (const auto* e = std::get_if<InsertText>(edit)) return &e->anchor;
  if (const auto* e = std::get_if<SelectPhrase>(edit)) return &e->phrase;
  if (const auto* e = std::get_if<FormatPhrase>(edit)) return &e->phrase;
  if (const auto* e = std::get_if<TransformPhrase>(edit)) return &e->phrase;
  return nullptr;
}

bool refers_to_text(const std::string& t) {
  const std::string folded = fold_accents_and_quotes(t);
  const std::string padded_text = pad_with_blanks(folded);
  std::size_t from = 0;
  while (from <= folded.size()) {
    const std::size_t at = std::min(folded.find(' ', from), folded.size());
    const std::string_view word = std::string_view(folded).substr(from, at - from);
    for (std::string_view p : kReferencePronouns) {
      if (fold_accents_and_quotes(p) == word) return true;
    }
    from = at + 1;
  }
  for (std::string_view target : kReferenceTargets) {
    if (has_padded_phrase(padded_text, target)) return true;
  }
  return detect_inline_command(t) == kWholeTextCommand;
}

bool command_fits_body(const std::string& t, const std::vector<EditStep>& steps,
                       const std::string& body) {
  const std::string padded = padded_fold(body);
  for (const EditStep& s : steps) {
    const std::string* phrase = named_phrase(s);
    if (phrase && !phrase_in_text(*phrase, padded)) return false;
  }
  if (refers_to_text(t)) return true;
  return std::all_of(steps.begin(), steps.end(),
                     [](const EditStep& s) { return std::holds_alternative<TextEdit>(s); });
}

}  // namespace

WakeCommands find_inline_commands(const DictationModel& model, std::vector<Piece>& pieces,
                                  PieceMarks& marks) {
  WakeCommands found;
  const std::string& text = model.text();
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    auto* piece = std::get_if<SentencePiece>(&pieces[k]);
    if (!piece || marks.consumed[k]) continue;
    for (std::size_t w = piece->first; w < piece->end; ++w) {
      const auto s = wake_at(model, *piece, w);
      if (!s || *s >= piece->end) continue;
      const auto p = cut_before_wake(model, *piece, w);
      if (!p || !is_addressed(model, *piece, *s)) continue;
      const std::size_t from = model.words()[*s].start;
      std::string command = text.substr(from, model.words()[piece->end - 1].end - from);
      command += model.trailing_punctuation(*piece);
      auto steps = parse_addressed_tail(command);
      if (!steps) continue;
      found.commands.push_back(
          {k, orient_replacements(std::move(*steps), std::string_view(text).substr(0, model.words()[*p].start))});
      found.addressed = true;
      if (*p == piece->first) {
        marks.consumed[k] = true;
      } else {
        piece->closing = model.trailing_punctuation(*piece);
        piece->end = *p;
        marks.cut[k] = true;
      }
      break;
    }
  }
  return found;
}

std::vector<CommandPiece> accept_trailing_commands(const DictationModel& model,
                                                   std::span<const Piece> pieces,
                                                   PieceMarks& marks, const WakeCommands& wake) {
  struct Collected {
    std::size_t piece;
    std::string text;
    std::vector<EditStep> steps;
  };
  std::vector<Collected> collected;
  for (std::size_t k = pieces.size(); k-- > 0;) {
    if (marks.consumed[k]) continue;
    const auto* piece = std::get_if<SentencePiece>(&pieces[k]);
    if (!piece || marks.cut[k]) break;
    std::string t = piece_text(model, *piece);
    auto steps = parse_quick_command(t);
    if (!steps) break;
    collected.push_back({k, std::move(t), std::move(*steps)});
  }
  std::reverse(collected.begin(), collected.end());
  auto body_before = [&](std::size_t first) {
    std::string body;
    for (std::size_t k = 0; k < first; ++k) {
      const auto* piece = std::get_if<SentencePiece>(&pieces[k]);
      if (!piece || marks.consumed[k]) continue;
      if (!body.empty()) body += ' ';
      body += piece_text(model, *piece);
    }
    return body;
  };
  if (collected.empty()) return {};
  std::string body = body_before(collected.front().piece);
  if (collected.front().piece == 0 || is_blank(body)) {
    if (wake.commands.empty()) return {};
  } else {
    for (std::size_t i = collected.size(); i-- > 0;) {
      if (command_fits_body(collected[i].text, collected[i].steps, body)) continue;
      collected.erase(collected.begin(), collected.begin() + static_cast<std::ptrdiff_t>(i + 1));
      if (collected.empty()) return {};
      body = body_before(collected.front().piece);
      i = collected.size();
    }
  }
  std::vector<CommandPiece> accepted;
  for (Collected& c : collected) {
    marks.consumed[c.piece] = true;
    accepted.push_back({c.piece, std::move(c.steps)});
  }
  return accepted;
}

std::vector<EditStep> orient_replacements(std::vector<EditStep> steps, std::string_view text) {
  const std::string padded = padded_fold(text);
  for (EditStep& s : steps) {
    auto* edit = std::get_if<TextEdit>(&s);
    auto* replace = edit ? std::get_if<ReplacePhrase>(edit) : nullptr;
    if (replace && !mentions_padded(padded, replace->phrase) &&
        mentions_padded(padded, replace->replacement)) {
      std::swap(replace->phrase, replace->replacement);
    }
  }
  return steps;
}

bool mentions_padded(std::string_view padded, std::string_view phrase) {
  const std::string f = fold_accents_and_quotes(phrase);
  if (f.empty()) return false;
  return has_padded_phrase(padded, f);
}

bool steps_all_understood(std::span<const EditStep> steps) {
  return std::none_of(steps.begin(), steps.end(), [](const EditStep& s) {
    return std::holds_alternative<KindUnlisted>(edit_command_from_label(s));
  });
}

std::uint8_t detect_inline_command(std::string_view text) {
  const PhraseLexicon& lex = phrase_lexicon();
  const std::vector<std::string> plain = token_texts(command_tokens(text, kWakeNone, false));
  for (const InlineCommandPhrase& q : lex.inline_commands) {
    if (q.words == plain) return static_cast<std::uint8_t>(q.kind);
  }
  const std::vector<WordToken> tokens = command_tokens(text, kWakeName1, true);
  if (tokens.size() >= 2) {
    const EditRecognition r = recognise_edit_command(text);
    const auto* quick = std::get_if<RecognitionQuickCommand>(&r);
    const bool ignored = std::holds_alternative<RecognitionEmpty>(r) || (quick && quick->code <= 4);
    if (!ignored) return is_whole_edit_command(tokens) ? kWholeTextCommand : kNoInlineCommand;
  }
  return kNoInlineCommand;
}

}  // namespace vireth::text
