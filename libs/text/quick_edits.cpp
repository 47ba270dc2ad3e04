// Quick edits: the whole-utterance gate, the tone fallback and the dictated-tail finder with its
// vetoes.
#include "text/quick_edits.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>

#include "text/dictation_text.h"
#include "text/edit_command.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

constexpr std::size_t kMaxArgumentWords = 6;
constexpr std::size_t kMaxDictatedWords = 16;

// Lead words skipped before the quick edit of a dictation.
constexpr std::array<std::string_view, 7> kLeadWords = {"ok",   "and",  "now",    "also",
                                                        "then", "okay", "alright"};

// Words that mark an ordinary sentence when they come first.
constexpr std::array<std::string_view, 132> kSentenceOpeners = {
    "i", "i'm", "i'll", "i'd", "i've", "me", "my", "mine", "we", "we'll", "we're", "we'd",
    "we've", "us", "our", "you", "you'll", "you're", "you'd", "you've", "your", "he", "he's",
    "he'll", "he'd", "him", "his", "she", "she's", "she'll", "she'd", "her", "they", "they're",
    "they'll", "they'd", "their", "them", "it", "it's", "its", "there", "there's", "here",
    "here's", "this", "that", "that's", "these", "those", "the", "a", "an", "if", "when",
    "while", "because", "since", "so", "but", "or", "maybe", "perhaps", "please", "kindly",
    "can", "could", "would", "will", "should", "shall", "may", "might", "must", "do", "does",
    "did", "don't", "dont", "doesn't", "didn't", "never", "not", "no", "let", "let's", "lets",
    "remember", "try", "how", "what", "why", "who", "where", "which", "whose", "thanks",
    "thank", "hope", "hopefully", "once", "after", "before", "until", "as", "to", "is", "are",
    "was", "were", "am", "be", "been", "has", "have", "had", "someone", "somebody", "everyone",
    "everybody", "nobody", "people", "just", "even", "still", "only", "also", "always",
    "making", "makes", "made", "vireth"};

// Words that never occur in a dictated quick edit.
constexpr std::array<std::string_view, 76> kNonCommandWords = {
    "please", "later", "tomorrow", "tonight", "soon", "asap", "said", "says", "told", "tell",
    "asked", "ask", "maybe", "perhaps", "should", "could", "would", "might", "must", "want",
    "wants", "wanted", "need", "needs", "needed", "you", "your", "yours", "yourself", "we",
    "us", "our", "i", "me", "my", "he", "she", "they", "their", "him", "everyone", "everybody",
    "someone", "somebody", "team", "boss", "guys", "folks", "sure", "won't", "will", "going",
    "gonna", "next", "remember", "if", "when", "whenever", "because", "since", "unless",
    "until", "yesterday", "again", "can", "can't", "is", "are", "was", "were", "am", "been",
    "isn't", "aren't", "wasn't", "vireth"};

// Lead words that cannot be a name in a comma piece.
constexpr std::array<std::string_view, 12> kNameLeadWords = {
    "ok", "so", "oh", "now", "and", "okay", "then", "well", "also", "right", "vireth", "alright"};

// Words after "for" that make a courtesy pair.
constexpr std::array<std::string_view, 8> kAfterFor = {"a",   "me",  "us",  "him",
                                                       "her", "you", "the", "them"};

std::vector<std::string> words_of_tokens(std::string_view text, std::uint8_t wake, bool closers) {
  return token_texts(command_tokens(text, wake, closers));
}

std::size_t blank_separated_words(std::string_view s) {
  std::size_t count = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const DecodedChar d = decode_char(s, pos);
    pos += d.len;
    const bool blank = is_white_space(d.ch);
    if (!blank && !in_word) ++count;
    in_word = !blank;
  }
  return count;
}

bool short_argument(std::string_view s) {
  return s.find(',') == std::string_view::npos && blank_separated_words(s) <= kMaxArgumentWords;
}

// The free texts that a structural command carries must be short and hold no comma.
bool arguments_are_short(const EditStep& step) {
  const TextEdit* edit = std::get_if<TextEdit>(&step);
  if (!edit) return true;
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ReplacePhrase>) {
          return short_argument(e.phrase) && short_argument(e.replacement);
        } else if constexpr (std::is_same_v<E, InsertText>) {
          return short_argument(e.text) && short_argument(e.anchor);
        } else if constexpr (requires { e.phrase; }) {
          return short_argument(e.phrase);
        } else {
          return true;
        }
      },
      *edit);
}

// The instruction for an inline "more formal" or "more casual", if the code is one of them.
std::optional<QuickEdit> tone_edit(std::uint8_t quick_code) {
  if (std::optional<EditStep> step = tone_instruction(quick_code)) return QuickEdit{std::move(*step)};
  return std::nullopt;
}

// A lone fixed command is a quick edit only when the request says more than one adjective.
bool fixed_command_is_request(std::span<const std::string> request, const PhraseLexicon& lex) {
  std::size_t pos = 0;
  const std::optional<std::string_view> content = next_content_word(request, pos, lex);
  if (!content || next_content_word(request, pos, lex)) return true;
  const std::string word(*content);
  if (std::any_of(request.begin(), request.end(),
                  [&lex](const std::string& w) { return lex.tone_lead_words.contains(w); })) {
    return true;
  }
  if (lex.summary_verbs.contains(word)) return true;
  return lex.edit_verb_words.contains(word) && request.size() > 1;
}

bool is_upper_letter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

// A comma piece of one or two capitalised words that are no lead word and no quick edit.
bool is_name_piece(std::string_view piece) {
  const auto spans = dictation_word_spans(piece);
  if (spans.empty() || spans.size() > 2) return false;
  for (const auto& [start, end] : spans) {
    if (!is_upper_letter(decode_char(piece, start).ch)) return false;
  }
  const std::string first =
      normalise_word(piece.substr(spans[0].first, spans[0].second - spans[0].first));
  if (in_word_list(kNameLeadWords, first)) return false;
  return !match_quick_edit(piece);
}

}  // namespace

std::optional<std::string_view> next_content_word(std::span<const std::string> words,
                                                  std::size_t& pos, const PhraseLexicon& lexicon) {
  while (pos < words.size()) {
    const std::string& w = words[pos++];
    if (w == "more" || lexicon.ignorable_words.contains(w) || lexicon.degree_words.contains(w)) {
      continue;
    }
    return w;
  }
  return std::nullopt;
}

bool is_asked_as_question(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  return trimmed.ends_with("?") || trimmed.ends_with("\uFF1F") || trimmed.starts_with("\u00BF");
}

std::optional<QuickEdit> match_quick_edit(std::string_view text) {
  const PhraseLexicon& lex = phrase_lexicon();
  if (is_asked_as_question(text)) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text);
  const std::vector<std::string> words = words_of_tokens(trimmed, kWakeNone, false);
  std::size_t k = 0;
  while (k < words.size() && (lex.attention_words.contains(words[k]) || words[k] == "so" ||
                              words[k] == "and" || words[k] == "but" || words[k] == "please")) {
    ++k;
  }
  if (longest_phrase_at(words, k, lex.question_openers)) return std::nullopt;

  const EditRecognition recognised = recognise_edit_command(text);
  QuickEdit steps;
  if (const auto* quick = std::get_if<RecognitionQuickCommand>(&recognised)) {
    const std::optional<QuickEdit> tone = tone_edit(quick->code);
    if (!tone) return std::nullopt;
    steps = *tone;
  } else if (const auto* list = std::get_if<RecognitionSteps>(&recognised)) {
    steps = list->steps;
  }
  if (steps.empty() || !std::all_of(steps.begin(), steps.end(), arguments_are_short)) {
    return std::nullopt;
  }
  if (steps.size() >= 2) return steps;

  const EditKind kind = edit_command_from_label(steps.front());
  const std::vector<std::string> request = words_of_tokens(text, kWakeAny, true);
  if (std::holds_alternative<KindTranslate>(kind)) {
    if (!request.empty() && lex.connector_words.contains(request.front())) return std::nullopt;
    return steps;
  }
  if (std::holds_alternative<KindCommand>(kind) && !fixed_command_is_request(request, lex)) {
    return std::nullopt;
  }
  return steps;
}

std::optional<QuickEdit> quick_edit_or_tone_command(std::string_view text) {
  if (std::optional<QuickEdit> quick = match_quick_edit(text)) return quick;
  const EditRecognition recognised = recognise_edit_command(text);
  if (const auto* quick = std::get_if<RecognitionQuickCommand>(&recognised)) {
    return tone_edit(quick->code);
  }
  return std::nullopt;
}

bool is_make_sure_phrase(std::span<const std::string> words, std::size_t k) {
  return k + 1 < words.size() && words[k] == "make" &&
         (words[k + 1] == "sure" || words[k + 1] == "certain");
}

bool has_non_command_word(std::span<const std::string> words) {
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& w) { return in_word_list(kNonCommandWords, w); });
}

bool has_courtesy_pair(std::span<const std::string> words) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& a = words[i];
    const std::string& b = words[i + 1];
    if ((a == "thanks" && b == "for") || (a == "thank" && b == "you") ||
        (a == "for" && in_word_list(kAfterFor, b))) {
      return true;
    }
  }
  return false;
}

bool has_name_piece(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t comma = text.find(',', pos);
    pieces.push_back(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  if (pieces.size() < 2) return false;
  return is_name_piece(pieces.front()) || is_name_piece(pieces.back());
}

std::optional<QuickEdit> find_dictated_quick_edit(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  for (std::string_view mark : {"?", "\"", "\u00AB", "\u00BB", "\u201C", "\u201D", "\u201E"}) {
    if (trimmed.find(mark) != std::string_view::npos) return std::nullopt;
  }
  const auto spans = dictation_word_spans(trimmed);
  if (spans.empty() || spans.size() > kMaxDictatedWords) return std::nullopt;
  std::vector<std::string> words;
  words.reserve(spans.size());
  for (const auto& [start, end] : spans) words.push_back(normalise_word(trimmed.substr(start, end - start)));

  std::size_t k = 0;
  while (k < words.size() && in_word_list(kLeadWords, words[k])) ++k;
  if (k == words.size() || in_word_list(kSentenceOpeners, words[k])) return std::nullopt;
  if (is_make_sure_phrase(words, k) || has_non_command_word(words) || has_courtesy_pair(words) ||
      has_name_piece(trimmed)) {
    return std::nullopt;
  }
  return quick_edit_or_tone_command(trimmed.substr(spans[k].first));
}

}  // namespace vireth::text
