// The edit-command matcher.
#include "text/talk/edit_matcher.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/char_classes.h"
#include "text/phrase_lexicon.h"
#include "text/talk/addressed.h"
#include "text/talk/control_requests.h"
#include "text/talk/disfluency.h"
#include "text/talk/edit_services.h"
#include "text/talk/fixed_phrasings.h"
#include "text/talk/quick_edit.h"
#include "text/talk/request_tests.h"
#include "text/talk/small_talk.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

using Words = std::span<const std::string>;
using Phrase = std::initializer_list<std::string_view>;

struct CorrectionMarker {
  Phrase words;
  bool weak;
};
const CorrectionMarker kCorrectionMarkers[] = {
    {{"no", "wait"}, false}, {{"no", "sorry"}, false}, {{"sorry", "i", "mean"}, false}, {{"i", "mean"}, false},
    {{"actually"}, true},    {{"or", "rather"}, false}, {{"rather"}, true},            {{"sorry"}, true},
    {{"wait"}, true},        {{"no"}, true},            {{"make", "that"}, false},     {{"scratch", "that"}, false},
    {{"i", "meant"}, false}, {{"correction"}, false}};

constexpr std::array<std::string_view, 90> kDictationOpeners = {
    "i", "i'm", "i'll", "i've", "i'd", "im", "we", "we're", "we'll", "we've", "you", "you're", "you'll", "he",
    "he's", "she", "she's", "they", "they're", "it's", "there", "there's", "the", "my", "our", "your", "his",
    "her", "their", "a", "an", "today", "tomorrow", "yesterday", "dear", "so", "and", "but", "also", "just",
    "then", "if", "when", "because", "as", "at", "on", "in", "for", "after", "before", "once", "maybe",
    "hopefully", "unfortunately", "sadly", "everyone", "everybody", "nobody", "someone", "people", "john", "mum",
    "mom", "dad", "this", "that's", "that", "these", "those", "here", "here's", "hi", "hello", "regards", "best",
    "kind", "looking", "hope", "hoping", "sorry", "yes", "no", "yeah", "okay", "ok", "well", "let", "let's",
    "please"};

constexpr std::array<std::string_view, 15> kReferencePhrases = {
    "this one", "that one", "this part", "this bit", "the whole thing", "the whole text", "the entire thing",
    "the entire text", "all of it", "all of this", "everything", "the whole of it", "the text", "the words",
    "all the text"};
constexpr std::array<std::string_view, 40> kSoftenerPhrases = {
    "in this", "in it", "in here", "here", "smaller", "english", "only", "proper", "nice", "good", "a little bit",
    "a little", "a bit", "a tad", "possibly", "slightly", "somewhat", "kind of", "kinda", "sort of", "really",
    "just", "quickly", "yeah", "yh", "ok", "okay", "now", "right", "for me", "abeg", "please", "if you can",
    "if possible", "if you don't mind", "thanks", "thank you", "real quick", "jare", "o"};

constexpr std::array<std::string_view, 5> kReadAloudSingleObjects = {"it", "this", "that", "these", "everything"};
constexpr std::array<std::string_view, 6> kReadAloudTails = {"to", "me", "us", "out", "loud", "aloud"};
constexpr std::array<std::string_view, 12> kQuestionLeadIns = {
    "according to this", "according to that", "according to it", "according to the text", "based on this",
    "based on that", "based on the text", "looking at this", "looking at that", "from this", "in this text",
    "in this"};
constexpr std::array<std::string_view, 10> kContentStopWords = {"a",    "it",   "do",   "so",   "the",
                                                                "make", "this", "that", "more", "please"};
constexpr std::array<std::string_view, 22> kPronounQuestionWords = {
    "if", "so", "why", "how", "who", "what", "whom", "when", "whats", "how's", "who's", "whose", "where", "which",
    "what's", "where's", "anyway", "whoever", "however", "anyways", "because", "whatever"};
constexpr std::array<std::string_view, 22> kPronounAuxiliaries = {
    "is", "do", "am", "are", "was", "did", "has", "can", "may", "were", "does", "have", "will", "shall", "isn't",
    "don't", "could", "would", "might", "should", "aren't", "doesn't"};
constexpr std::array<std::string_view, 10> kDoThisFollowers = {"a",    "as",   "in",   "so",   "for",
                                                               "but",  "the",  "like", "more", "with"};
constexpr std::array<std::string_view, 5> kObjectWords = {"it", "this", "that", "them", "these"};

struct VerbRewrite {
  Phrase start;
  std::size_t least;
  std::string_view verb;
};
const VerbRewrite kVerbRewrites[] = {
    {{"sort", "out"}, 3, "fix"},          {{"sort"}, 2, "fix"},           {{"take", "care", "of"}, 4, "fix"},
    {{"get", "rid", "of"}, 4, "remove"}, {{"knock", "off"}, 3, "delete"}, {{"lose"}, 2, "remove"},
    {{"turn", "off"}, 3, "remove"},      {{"switch", "off"}, 3, "remove"}, {{"chop"}, 2, "shorten"},
    {{"sound"}, 2, "make it sound"},     {{"sounds"}, 2, "make it sound"}};

const Phrase kRefusals[] = {{"i", "don't", "want"}, {"i", "do", "not", "want"}, {"i", "don't", "need"},
                            {"no", "more"},         {"stop", "the"}};
constexpr std::array<std::string_view, 7> kRefusalDropped = {"it", "the", "any", "this", "here", "again", "anymore"};
constexpr std::array<std::string_view, 9> kRefusedStyles = {"bold",     "caps",       "italic",     "italics",
                                                            "capitals", "underline",  "underlined", "formatting",
                                                            "strikethrough"};
const Phrase kWishes[] = {
    {"i", "want", "this", "to", "be"}, {"i", "want", "it", "to", "be"}, {"i", "need", "this", "to", "be"},
    {"i", "need", "it", "to", "be"},   {"i'd", "like", "it", "to", "be"}, {"i'd", "like", "this", "to", "be"},
    {"i", "want", "this"},             {"i", "want", "it"},             {"i", "need", "this"},
    {"i", "need", "it"},               {"i'd", "like", "it"},           {"i'd", "like", "this"},
    {"i", "would", "like", "it"},      {"i", "would", "like", "this"},  {"this", "needs", "to", "be"},
    {"it", "needs", "to", "be"},       {"this", "should", "be"},        {"it", "should", "be"},
    {"can", "this", "be"},             {"can", "it", "be"},             {"could", "this", "be"},
    {"could", "it", "be"},             {"let", "it", "be"},             {"let", "this", "be"},
    {"i", "prefer", "it"},             {"i'd", "love", "this"},         {"i'd", "love", "it"},
    {"i", "would", "love", "this"},    {"i", "would", "love", "it"}};
const Phrase kOrders[] = {{"give", "me", "a"},       {"give", "me", "an"},       {"gimme", "a"},
                          {"gimme", "an"},           {"i", "want", "a"},         {"i", "need", "a"},
                          {"can", "i", "get", "a"},  {"can", "i", "have", "a"},  {"let", "me", "see", "a"},
                          {"show", "me", "a"},       {"i'd", "like", "a"},       {"write", "a"},
                          {"do", "a"}};
constexpr std::array<std::string_view, 6> kOrderEnds = {"one", "copy", "edit", "take", "draft", "version"};

constexpr std::size_t kMostCorrectionWords = 30;
constexpr std::size_t kMostRewrittenWords = 40;

bool starts_with_phrase(Words w, Phrase phrase) {
  return w.size() >= phrase.size() && std::equal(phrase.begin(), phrase.end(), w.begin());
}

bool is_dictation_opener(std::string_view w) { return in_table(kDictationOpeners, w); }
bool is_command_opener(std::string_view w) { return in_table(kCommandStarters, w); }
bool is_soft_dictation_opener(std::string_view w) { return is_dictation_opener(w) && w != "let's" && w != "please"; }

std::vector<std::string> replace_phrases(Words words, std::span<const std::string_view> phrases,
                                         std::optional<std::string_view> replacement) {
  std::vector<std::vector<std::string>> split;
  split.reserve(phrases.size());
  for (const std::string_view p : phrases) split.push_back(split_at_spaces(p, false));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t longest = 0;
    for (const auto& p : split) {
      if (p.size() > longest && i + p.size() <= words.size() && std::equal(p.begin(), p.end(), words.begin() + i)) {
        longest = p.size();
      }
    }
    if (longest == 0) {
      out.push_back(words[i]);
      ++i;
    } else {
      if (replacement) out.emplace_back(*replacement);
      i += longest;
    }
  }
  return out;
}

std::size_t count_content_words(Words w) {
  return static_cast<std::size_t>(
      std::count_if(w.begin(), w.end(), [](const std::string& s) { return !in_table(kContentStopWords, s); }));
}

std::optional<EditRecognition> pronoun_instruction(Words w, std::string_view text) {
  if (w.size() < 2 || w.size() > 16 || is_dictation_opener(w[0])) return std::nullopt;
  if (in_table(kPronounQuestionWords, w[0])) return std::nullopt;
  if (in_table(kPronounAuxiliaries, w[0])) {
    const bool do_this_form = w[0] == "do" && w.size() >= 3 && (w[1] == "this" || w[1] == "that" || w[1] == "it") &&
                              in_table(kDoThisFollowers, w[2]) && !trim_white_space_end(text).ends_with('?');
    if (!do_this_form) return std::nullopt;
  }
  if (!in_table(kObjectWords, w[1])) return std::nullopt;
  return RecognitionSteps{{InstructionStep{tidy_command_text(text), kRegisterOther}}};
}

bool accepted_quick_edit(const std::optional<EditRecognition>& q) {
  if (!q) return false;
  TalkRequest as_edit;
  as_edit.kind = TalkKind::edit;
  as_edit.edit = *q;
  return !has_unrecognised_step(as_edit);
}

bool has_formatting_step(const EditRecognition& q) {
  const auto* steps = std::get_if<RecognitionSteps>(&q);
  if (steps == nullptr) return false;
  return std::any_of(steps->steps.begin(), steps->steps.end(), [](const EditStep& s) {
    return std::holds_alternative<FormatStep>(s) || std::holds_alternative<TransformStep>(s);
  });
}

TalkRequest verdict(TalkKind kind) {
  TalkRequest r;
  r.kind = kind;
  return r;
}
TalkRequest text_verdict(TalkKind kind, std::string_view text) {
  TalkRequest r = verdict(kind);
  r.text = tidy_command_text(text);
  return r;
}
TalkRequest edit_verdict(EditRecognition edit) {
  TalkRequest r = verdict(TalkKind::edit);
  r.edit = std::move(edit);
  return r;
}
TalkRequest unclear_verdict(std::optional<std::string> phrasing) {
  TalkRequest r = verdict(TalkKind::unclear);
  r.phrasing = std::move(phrasing);
  return r;
}

// The correction spoken last in t ("make it bold, no wait, make it italic" gives "make it
// italic"), when the recogniser accepts it.
std::optional<std::string> last_correction(std::string_view t) {
  if (white_space_word_count(t) > kMostCorrectionWords) return std::nullopt;
  const std::vector<TalkToken> tokens = tokenise(t);
  if (tokens.size() < 3) return std::nullopt;
  for (std::size_t i = tokens.size() - 1; i >= 1; --i) {
    for (const CorrectionMarker& marker : kCorrectionMarkers) {
      const std::size_t c = marker.words.size();
      if (i + c >= tokens.size()) continue;
      bool same = true;
      std::size_t k = 0;
      for (const std::string_view m : marker.words) same = same && tokens[i + k++].word == m;
      if (!same) continue;
      if (marker.weak && !has_break(tokens[i]) && !has_break(tokens[i + c])) continue;
      const std::string tail = tidy_command_text(t.substr(tokens[i + c].start));
      if (recognise_known_edit(tail)) return tail;
      for (std::size_t j = 1; j <= 2 && j <= i; ++j) {
        std::string attempt(t.substr(tokens[0].start, tokens[j - 1].end - tokens[0].start));
        attempt += ' ';
        attempt += tail;
        if (recognise_known_edit(attempt)) return attempt;
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> without_name_words(std::vector<std::string> words) {
  std::erase_if(words, [](const std::string& w) { return is_wake_word(w); });
  return words;
}

bool reads_aloud(Words w) {
  const std::vector<std::string> v = read_request_words(strip_leading_fillers(w));
  if (v.size() < 2 || v[0] != "read") return false;
  std::size_t i = 1;
  if (v[i] == "me") ++i;
  if (i < v.size() && in_table(kReadAloudSingleObjects, v[i])) {
    ++i;
  } else if (i + 1 < v.size() && v[i] == "the" &&
             (v[i + 1] == "answer" || v[i + 1] == "words" || v[i + 1] == "text")) {
    i += 2;
  }
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(i), v.end(),
                     [](const std::string& s) { return in_table(kReadAloudTails, s); });
}

bool is_highlight_form(Words w) {
  if (w.empty() || w[0] != "highlight" || w.size() > 2) return false;
  return w.size() == 1 || w[1] == "it" || w[1] == "this" || w[1] == "that";
}

TalkRequest match_uncached(std::string_view text, bool conversational, bool allow_sound_alike) {
  std::string_view trimmed = trim_white_space(text);
  std::string request(trimmed);
  if (const auto addressed = parse_opening_address(trimmed)) {
    request = addressed->command;
  }
  std::string t = remove_disfluencies(strip_wake_word(request));
  if (is_blank(t)) return unclear_verdict(std::nullopt);

  if (const auto correction = last_correction(t)) {
    const std::vector<std::string> cw = without_name_words(talk_words(*correction));
    if (is_creation_request(cw) || is_message_request(cw, t)) return text_verdict(TalkKind::write, t);
    t = *correction;
  }

  const std::vector<std::string> w = without_name_words(talk_words(t));
  if (w.empty()) return unclear_verdict(std::nullopt);
  if (is_stop_request(w)) return verdict(TalkKind::stop_speaking);
  if (asks_for_last_answer(w)) return verdict(TalkKind::show_last_answer);
  if (const SmallTalkKind kind = small_talk_kind(t); kind != SmallTalkKind::none) {
    TalkRequest r = verdict(TalkKind::small_talk);
    r.small_talk = kind;
    return r;
  }
  if (reads_aloud(w)) return verdict(TalkKind::read_aloud);

  const Words y = strip_leading_fillers(w);
  if (!y.empty() && is_give_word(y[0]) && asks_for_ideas(y.subspan(1))) return text_verdict(TalkKind::ask, t);
  if (is_creation_request(w) || is_message_request(w, t)) {
    return text_verdict(asks_for_alternatives(w) ? TalkKind::ask : TalkKind::write, t);
  }
  if (is_information_request(w, t) || is_task_request(t, w, conversational)) return text_verdict(TalkKind::ask, t);
  if (is_highlight_form(w)) return unclear_verdict(nearest_fixed_phrasing(t));
  if (conversational && trim_white_space_end(t).ends_with('?') && is_question_auxiliary(w[0])) {
    return text_verdict(TalkKind::ask, t);
  }

  const bool opener_first = !y.empty() && is_command_opener(y[0]) && w[0] != "too" && w[0] != "this";
  if (!opener_first) {
    if (const EditCommand entry = complaint_edit(w); entry != EditCommand::None) {
      return edit_verdict(RecognitionSteps{{edit_command_instruction(entry)}});
    }
  }
  const bool long_dictation = w.size() > kMostRewrittenWords && is_soft_dictation_opener(w[0]);
  const std::optional<EditRecognition> q = long_dictation ? std::nullopt : parse_quick_edit(t);
  if (accepted_quick_edit(q)) return edit_verdict(*q);
  if (const EditCommand entry = complaint_edit(w); entry != EditCommand::None) {
    return edit_verdict(RecognitionSteps{{edit_command_instruction(entry)}});
  }

  const bool short_enough = w.size() <= kMostRewrittenWords;
  if (short_enough) {
    const std::vector<std::string_view> clauses = split_clauses(t);
    if (clauses.size() >= 2) {
      for (auto clause = clauses.rbegin(); clause != clauses.rend(); ++clause) {
        const std::vector<std::string> cw = talk_words(*clause);
        const Words cy = strip_leading_fillers(cw);
        if (cy.empty() || !is_command_opener(cy[0]) || is_dictation_opener(cy[0])) continue;
        if (auto cq = parse_quick_edit(*clause); accepted_quick_edit(cq)) return edit_verdict(*cq);
      }
    }
    const std::vector<std::string> r =
        replace_phrases(replace_phrases(w, kReferencePhrases, "this"), kSoftenerPhrases, std::nullopt);
    const std::string plain = join_words(w);
    const std::optional<std::string> candidates[] = {join_words(r), rewrite_verb_phrase(r), rewrite_wish_phrase(w),
                                                     rewrite_wish_phrase(r)};
    for (const auto& candidate : candidates) {
      if (!candidate || candidate->empty() || *candidate == plain) continue;
      if (auto cq = parse_quick_edit(*candidate); accepted_quick_edit(cq)) return edit_verdict(*cq);
    }
    if (allow_sound_alike) {
      if (const auto alike = phonetic_alike(t)) {
        TalkRequest retry = match_edit_command(*alike, conversational, false);
        if (retry.kind != TalkKind::dictation && retry.kind != TalkKind::unclear) return retry;
      }
    }
  }

  const std::size_t n = count_content_words(y);
  if (!q || !has_formatting_step(*q)) {
    if (auto phrase = formatting_request(w)) return unclear_verdict(std::move(phrase));
  }
  if (q && std::holds_alternative<RecognitionSteps>(*q) && n > 0 && !(!y.empty() && is_soft_dictation_opener(y[0]))) {
    return edit_verdict(*q);
  }
  if (n > 0) {
    if (auto step = pronoun_instruction(y, t)) return edit_verdict(std::move(*step));
  }
  if (looks_like_prose(w)) return verdict(TalkKind::dictation);
  return unclear_verdict(nearest_fixed_phrasing(t));
}

}  // namespace

TalkRequest match_edit_command(std::string_view text, bool conversational, bool allow_sound_alike) {
  const MatchScope scope;
  std::string key;
  key.reserve(text.size() + 2);
  key.push_back(conversational ? 'c' : '-');
  key.push_back(allow_sound_alike ? 's' : '-');
  key += text;
  if (const auto found = match_memo().verdicts.find(key); found != match_memo().verdicts.end()) return found->second;
  TalkRequest r = match_uncached(text, conversational, allow_sound_alike);
  match_memo().verdicts.insert_or_assign(std::move(key), r);
  return r;
}

bool looks_like_edit_command(std::string_view text) {
  const std::vector<std::string> w = talk_words(text);
  if (w.size() >= 2 && in_table(kObjectWords, w[1])) return true;
  const TalkRequest v = match_edit_command(text, false, false);
  return v.kind == TalkKind::edit && !has_unrecognised_step(v);
}

bool is_labelled_question(std::string_view text, bool conversational) {
  std::string_view rest = trim_white_space(text);
  while (!rest.empty()) {
    const DecodedChar d = decode_char(rest, 0);
    if (is_alphabetic(d.ch) || is_numeric(d.ch)) break;
    rest.remove_prefix(d.len);
  }
  std::string lowered = lowercase_full(rest);
  for (std::size_t at = lowered.find("\u2019"); at != std::string::npos; at = lowered.find("\u2019", at)) {
    lowered.replace(at, 3, "'");
  }
  for (const std::string_view lead : kQuestionLeadIns) {
    if (lowered.size() <= lead.size() || !lowered.starts_with(lead)) continue;
    const char mark = lowered[lead.size()];
    if (mark != ':' && mark != ',') continue;
    const std::string_view question = trim_white_space(std::string_view(lowered).substr(lead.size() + 1));
    if (question.empty()) continue;
    if (match_edit_command(question, conversational, true).kind == TalkKind::ask) return true;
  }
  return false;
}

std::vector<std::string_view> split_clauses(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t piece = 0;
  const auto flush = [&](std::size_t end) {
    const std::string_view p = trim_white_space(text.substr(piece, end - piece));
    if (!p.empty()) out.push_back(p);
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (d.ch == U',' || d.ch == U';' || d.ch == U'.' || d.ch == U'!' || d.ch == U'\u2014' || d.ch == U'\u2013') {
      flush(i);
      piece = i + d.len;
    }
    i += d.len;
  }
  flush(text.size());
  return out;
}

std::optional<std::string> rewrite_verb_phrase(Words w) {
  for (const VerbRewrite& row : kVerbRewrites) {
    if (w.size() < row.least || !starts_with_phrase(w, row.start)) continue;
    return std::string(row.verb) + " " + join_words(w.subspan(row.start.size()));
  }
  return std::nullopt;
}

std::optional<std::string> rewrite_wish_phrase(Words w) {
  for (const Phrase& refusal : kRefusals) {
    if (w.size() <= refusal.size() || !starts_with_phrase(w, refusal)) continue;
    std::vector<std::string> left;
    for (const std::string& s : w.subspan(refusal.size())) {
      if (!in_table(kRefusalDropped, s)) left.push_back(s);
    }
    if (left.size() == 1 && in_table(kRefusedStyles, left[0])) return "remove the " + left[0];
  }
  for (const Phrase& wish : kWishes) {
    if (w.size() <= wish.size() || !starts_with_phrase(w, wish)) continue;
    const Words rest = w.subspan(wish.size());
    const bool put = rest[0] == "in" || rest[0] == "as" || rest[0] == "into";
    return std::string(put ? "put it " : "make it ") + join_words(rest);
  }
  for (const Phrase& order : kOrders) {
    if (w.size() < order.size() + 2 || !starts_with_phrase(w, order)) continue;
    if (!in_table(kOrderEnds, w.back())) continue;
    return "make it " + join_words(w.subspan(order.size(), w.size() - order.size() - 1));
  }
  return std::nullopt;
}

bool looks_like_prose(Words w) {
  if (w.size() < 4) return false;
  if (is_dictation_opener(w[0])) return true;
  if (is_command_opener(w[0])) return false;
  return w.size() >= 6;
}

}  // namespace vireth::text::talk
