// The invented-details check: gates, numbers, dates, time phrases, "again"/"still", excuses,
// stated reasons and names.
#include "text/invented_details.h"

#include <algorithm>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/reply_context.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/source_evidence.h"
#include "text/utf8_chars.h"

namespace vireth::text {

const std::array<ExcuseRow, 98> kExcuseRows = {{
    {"something came up", {"came", "up", "something"}},
    {"something unexpected", {"unexpected"}},
    {"unexpected", {"unexpected"}},
    {"unforeseen", {"unforeseen"}},
    {"get out of it", {"get", "out"}},
    {"emergency", {"emergency"}},
    {"family matter", {"family"}},
    {"personal matter", {"personal"}},
    {"personal reasons", {"personal"}},
    {"prior commitment", {"commitment", "committed"}},
    {"previous commitment", {"commitment", "committed"}},
    {"other commitments", {"commitment", "commitments"}},
    {"another commitment", {"commitment"}},
    {"prior engagement", {"engagement"}},
    {"previous engagement", {"engagement"}},
    {"scheduling conflict", {"conflict", "clash"}},
    {"schedule conflict", {"conflict", "clash"}},
    {"double-booked", {"booked"}},
    {"double booked", {"booked"}},
    {"feeling unwell", {"unwell", "sick", "ill"}},
    {"not feeling well", {"unwell", "sick", "ill", "well"}},
    {"under the weather", {"weather", "sick", "ill", "unwell"}},
    {"i'm sick", {"sick", "ill", "unwell"}},
    {"i am sick", {"sick", "ill", "unwell"}},
    {"i'm ill", {"sick", "ill", "unwell"}},
    {"i am ill", {"sick", "ill", "unwell"}},
    {"doctor", {"doctor", "hospital", "clinic", "appointment"}},
    {"hospital", {"hospital", "doctor", "clinic"}},
    {"appointment", {"appointment"}},
    {"traffic", {"traffic"}},
    {"car broke", {"car"}},
    {"flight", {"flight", "flying", "plane"}},
    {"out of town", {"town", "travel", "travelling", "traveling", "away"}},
    {"travelling", {"travel", "travelling", "traveling", "trip"}},
    {"traveling", {"travel", "travelling", "traveling", "trip"}},
    {"on holiday", {"holiday", "vacation", "leave"}},
    {"on vacation", {"holiday", "vacation", "leave"}},
    {"deadline", {"deadline"}},
    {"urgent matter", {"urgent"}},
    {"last-minute", {"last"}},
    {"last minute", {"last"}},
    {"clashes with", {"clash", "conflict"}},
    {"has come up", {"come up", "came up", "comes up", "coming up"}},
    {"has just come up", {"come up", "came up", "comes up", "coming up"}},
    {"'s come up", {"come up", "came up", "comes up", "coming up"}},
    {"just came up", {"come up", "came up", "comes up", "coming up"}},
    {"cropped up", {"cropped up", "come up", "came up"}},
    {"popped up", {"popped up", "come up", "came up"}},
    {"attend to", {"attend to", "attending to", "see to"}},
    {"need to deal with", {"deal with", "dealing with", "sort out"}},
    {"have to deal with", {"deal with", "dealing with", "sort out"}},
    {"had to deal with", {"deal with", "dealing with", "sort out"}},
    {"take care of", {"take care of", "taking care of", "look after", "sort out"}},
    {"tied up", {"tied up", "busy", "swamped"}},
    {"swamped", {"swamped", "busy", "tied up"}},
    {"i'm busy", {"busy", "swamped", "tied up"}},
    {"i am busy", {"busy", "swamped", "tied up"}},
    {"been busy", {"busy", "swamped", "tied up"}},
    {"busy with", {"busy", "swamped", "tied up"}},
    {"other plans", {"plans", "plan"}},
    {"prior plans", {"plans", "plan"}},
    {"another meeting", {"another meeting", "other meeting", "clash", "conflict", "double"}},
    {"another engagement", {"engagement"}},
    {"beyond my control", {"control"}},
    {"circumstances", {"circumstance", "circumstances"}},
    {"unavoidable", {"unavoidable", "avoid"}},
    {"something urgent", {"urgent", "emergency"}},
    {"running behind", {"behind", "late"}},
    {"held up", {"held up", "stuck", "traffic", "delayed", "delay"}},
    {"stuck in", {"stuck", "traffic", "jam", "delayed", "delay"}},
    {"writing again", {"again", "previous", "before", "remind", "follow"}},
    {"again about", {"again", "previous", "before", "remind", "follow"}},
    {"once again", {"again", "previous", "before", "remind", "follow"}},
    {"yet again", {"again", "previous", "before", "remind", "follow"}},
    {"still waiting", {"still", "waiting", "again", "remind", "follow"}},
    {"still haven't", {"still", "again", "remind", "follow"}},
    {"still not", {"still", "again", "remind", "follow"}},
    {"as i mentioned", {"mentioned", "said", "before", "previous", "again"}},
    {"as mentioned", {"mentioned", "said", "before", "previous", "again"}},
    {"catch up on", {"catch up"}},
    {"i'll catch up", {"catch up"}},
    {"i will catch up", {"catch up"}},
    {"make it up to you", {"make it up"}},
    {"i'll make sure", {"make sure"}},
    {"i will make sure", {"make sure"}},
    {"reschedule", {"reschedule", "rearrange", "another time", "another day", "move it"}},
    {"another time", {"another time", "another day", "reschedule", "next time"}},
    {"fill me in", {"fill me in", "update me", "notes"}},
    {"keep me posted", {"posted", "update me"}},
    {"keep me updated", {"update me", "posted", "updated"}},
    {"i'll follow up", {"follow up"}},
    {"i will follow up", {"follow up"}},
    {"i'll get back to you", {"get back"}},
    {"i will get back to you", {"get back"}},
    {"i'll be in touch", {"in touch"}},
    {"i will be in touch", {"in touch"}},
    {"i'll call you", {"call"}},
    {"i'll let you know", {"let you know", "let him know", "let her know", "let them know"}},
}};

const std::array<std::string_view, 62> kCommonCapitalisedWords = {
    "im",    "ill",     "ive",       "id",     "ok",     "okay",   "mr",      "mrs",     "ms",    "miss",  "dr",
    "prof",  "sir",     "madam",     "dear",   "hi",     "hello",  "hey",     "best",    "regards", "kind", "warm",
    "thanks", "thank",  "cheers",    "sincerely", "yours", "team", "everyone", "all",    "subject", "agenda", "re",
    "ps",    "am",      "pm",        "uk",     "us",     "usa",    "eu",      "ai",      "faq",   "asap",  "fyi",
    "god",   "mum",     "mom",       "dad",    "grandma", "grandpa", "happy", "birthday", "congratulations",
    "welcome", "please", "note",     "action", "items",  "item",   "next",    "steps",   "step"};

const std::array<std::string_view, 18> kWeekdayMonthNames = {
    "monday",  "tuesday",  "wednesday", "thursday", "friday",  "saturday",  "sunday",   "january",  "february",
    "march",   "april",    "june",      "july",     "august",  "september", "october",  "november", "december"};

namespace {

constexpr std::array<std::string_view, 11> kCreativeWords = {"poem",  "story",    "song",       "lyrics", " rap",  "joke",
                                                             "limerick", "haiku", "fairy tale", "fable",  "riddle"};
constexpr std::array<std::string_view, 10> kHowToWords = {"how to", "how-to",    "recipe", "tutorial",     "guide",
                                                          "explain", "explainer", "tips",  "instructions", "lesson"};

struct NumberWord {
  std::string_view word;
  std::string_view digits;
};
constexpr std::array<NumberWord, 23> kDetailNumberWords = {{
    {"zero", "0"},    {"one", "1"},     {"two", "2"},     {"three", "3"},   {"four", "4"},     {"five", "5"},
    {"six", "6"},     {"seven", "7"},   {"eight", "8"},   {"nine", "9"},    {"ten", "10"},     {"eleven", "11"},
    {"twelve", "12"}, {"fifteen", "15"}, {"twenty", "20"}, {"thirty", "30"}, {"forty", "40"},  {"fifty", "50"},
    {"hundred", "100"}, {"first", "1"}, {"second", "2"},  {"third", "3"},   {"half", "30"}}};

constexpr std::array<std::string_view, 33> kUnits = {
    "cup",   "cups",   "tablespoon", "tablespoons", "tbsp",  "teaspoon", "teaspoons", "tsp",    "g",
    "gram",  "grams",  "kg",         "ml",          "litre", "litres",   "liter",     "liters", "minute",
    "minutes", "mins", "hour",       "hours",       "degrees", "pieces", "cloves",    "onions", "tomatoes",
    "pepper", "peppers", "step",     "steps",       "times", "x"};

constexpr std::array<std::string_view, 14> kTimePhrases = {
    "tomorrow",       "tonight",      "yesterday",      "next week",     "this week",       "next month",
    "this weekend",   "next weekend", "this morning",   "this afternoon", "this evening",   "end of the day",
    "end of the week", "end of day"};

constexpr std::array<std::string_view, 11> kAgainEvidence = {"again",  "still", "previous", "previously",
                                                             "before", "remind", "reminder", "follow",
                                                             "chase",  "another", "anymore"};

constexpr std::array<std::string_view, 16> kReasonPatterns = {
    "because ",      "due to ",      "owing to ",   "as i have ",     "as i need ",      "as i'm ",
    "as i am ",      "since i have ", "since i need ", "since i'm ",  "since i am ",     "i have to ",
    "i've got to ",  "i have got to ", "i need to ", "i must "};

constexpr std::array<std::string_view, 5> kClauseCuts = {" and ", " but ", " so ", " which ", " who "};

class Details {
 public:
  void add(std::string entry) {
    const bool seen = std::any_of(list_.begin(), list_.end(), [&](const std::string& e) { return ascii_iequals(e, entry); });
    if (!seen) list_.push_back(std::move(entry));
  }
  std::vector<std::string> take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
};

struct Source {
  std::string folded;
  std::vector<std::string> words;
  std::string padded;
  std::vector<std::string> numbers;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Source read_source(std::string_view request, std::string_view context) {
  const std::string text = std::string(request) + "\n" + std::string(context);
  Source s{fold_accents_and_quotes(text), word_tokens(text), {}, {}};
  for (const std::string& w : s.words) s.padded += (s.padded.empty() ? "" : " ") + w;
  s.padded = " " + s.padded + " ";
  for (const std::string& w : s.words) {
    const std::size_t digits = static_cast<std::size_t>(
        std::find_if(w.begin(), w.end(), [](char c) { return !is_ascii_digit(static_cast<unsigned char>(c)); }) - w.begin());
    if (digits > 0) {
      const std::string_view run = std::string_view(w).substr(0, digits);
      const std::size_t first = run.find_first_not_of('0');
      s.numbers.emplace_back(first == std::string_view::npos ? std::string_view() : run.substr(first));
    }
    for (const NumberWord& n : kDetailNumberWords)
      if (n.word == w) s.numbers.emplace_back(n.digits);
  }
  return s;
}

// Walking back from `i`, only blanks (not line breaks), "-" and "*" stand before a line start.
bool at_line_start(std::u32string_view chars, std::size_t i) {
  while (i > 0) {
    const char32_t c = chars[i - 1];
    if (c == U'\n') return true;
    if (c != U'-' && c != U'*' && !is_white_space(c)) return false;
    --i;
  }
  return true;
}

void draft_numbers(std::u32string_view chars, bool how_to, const Source& source, Details& out) {
  std::size_t i = 0;
  while (i < chars.size()) {
    if (!is_ascii_digit(chars[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && is_ascii_digit(chars[j])) ++j;
    const std::string run = from_scalars(chars.substr(i, j - i));
    const std::size_t start = i;
    i = j;
    if (j < chars.size() && (chars[j] == U'.' || chars[j] == U')') && at_line_start(chars, start)) continue;
    if (how_to) {
      std::size_t u = j;
      while (u < chars.size() && !is_letter_or_digit(chars[u])) ++u;
      std::size_t e = u;
      while (e < chars.size() && is_letter_or_digit(chars[e])) ++e;
      if (in_word_list(kUnits, lowercase_full(from_scalars(chars.substr(u, e - u))))) continue;
    }
    const std::size_t first = run.find_first_not_of('0');
    const std::string value = first == std::string::npos ? std::string() : run.substr(first);
    if (std::find(source.numbers.begin(), source.numbers.end(), value) != source.numbers.end()) continue;
    out.add(run);
  }
}

bool evidence_found(const ExcuseRow& row, const Source& source) {
  return std::any_of(row.evidence.begin(), row.evidence.end(), [&](std::string_view item) {
    if (item.empty()) return false;
    if (!contains(item, " ")) return source_mentions(source.words, item);
    return contains(source.padded, " " + fold_accents_and_quotes(item) + " ");
  });
}

std::string_view clause_after(std::string_view text, std::size_t from) {
  std::string_view clause = text.substr(from);
  clause = clause.substr(0, clause.find_first_of(",.!?:;\n"));
  for (std::string_view cut : kClauseCuts) clause = clause.substr(0, clause.find(cut));
  return clause;
}

void stated_reasons(std::string_view text, const Source& source, Details& out) {
  std::vector<std::string> reasons;
  for (std::string_view pattern : kReasonPatterns) {
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size())) {
      if (at > 0 && is_ascii_alnum(static_cast<unsigned char>(text[at - 1]))) continue;
      const std::string_view clause = clause_after(text, at + pattern.size());
      const std::vector<std::string_view> words = content_words(clause);
      if (words.empty()) continue;
      if (std::any_of(words.begin(), words.end(), [&](std::string_view w) { return reason_supported(source.words, w); }))
        continue;
      std::string reason = std::string(pattern) + std::string(trim_white_space(clause));
      if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(std::move(reason));
    }
  }
  for (std::string& r : reasons) out.add(std::move(r));
}

bool has_upper_first_letter(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size();) {
    const DecodedChar d = decode_char(piece, i);
    if (is_alphabetic(d.ch)) return is_upper_letter(d.ch);
    i += d.len;
  }
  return false;
}

bool opens_sentence(std::string_view piece, std::string_view core) {
  if (!piece.empty() && std::string_view(".!?:;").find(piece.back()) != std::string_view::npos) return true;
  if (!core.empty() || piece.empty()) return false;
  const char32_t c = decode_char(piece, 0).ch;
  return c == U'"' || c == U'\u201C' || c == U'(' || c == U'-';
}

void capitalised_names(std::string_view draft, const Source& source, Details& out) {
  for (const std::string& line : split_lines_crlf(draft)) {
    const std::vector<std::string_view> pieces = shape::split_words(line);
    const auto caps = static_cast<std::size_t>(std::count_if(pieces.begin(), pieces.end(), has_upper_first_letter));
    if (pieces.size() <= 8 && 2 * caps > pieces.size()) continue;
    bool sentence_start = true;
    for (std::string_view piece : pieces) {
      const std::string_view core = name_core(piece);
      const std::string key = letters_and_digits(fold_accents_and_quotes(core));
      if (!sentence_start && capitalised_like_a_name(core) && !in_word_list(kCommonCapitalisedWords, key) &&
          !in_word_list(kWeekdayMonthNames, key) && !source_mentions(source.words, key))
        out.add(std::string(core));
      sentence_start = opens_sentence(piece, core);
    }
  }
}

}  // namespace

std::string_view trim_to_letters_or_digits(std::string_view piece) { return trim_outside(piece, is_letter_or_digit); }

std::string letters_and_digits(std::string_view folded) {
  std::string key;
  for (std::string_view run : char_runs(folded, is_letter_or_digit)) key += run;
  return key;
}

std::string_view name_core(std::string_view piece) {
  piece = trim_to_letters_or_digits(piece);
  while (piece.ends_with("'s")) piece.remove_suffix(2);
  while (piece.ends_with("\u2019s")) piece.remove_suffix(4);
  return piece;
}

bool capitalised_like_a_name(std::string_view core) {
  const std::u32string chars = to_scalars(core);
  if (chars.size() < 2 || !is_upper_letter(chars[0])) return false;
  return std::none_of(chars.begin() + 1, chars.end(), [](char32_t c) { return is_upper_letter(c); });
}

std::vector<std::string> invented_details(std::string_view request, std::string_view context, std::string_view draft) {
  const std::string request_lower = lowercase_full(request);
  if (std::any_of(kCreativeWords.begin(), kCreativeWords.end(), [&](std::string_view w) { return contains(request_lower, w); }))
    return {};
  const bool how_to =
      std::any_of(kHowToWords.begin(), kHowToWords.end(), [&](std::string_view w) { return contains(request_lower, w); });
  const Source source = read_source(request, context);
  const std::string folded_draft = fold_accents_and_quotes(draft);
  const std::vector<std::string> draft_words = word_tokens(draft);
  const std::string apostrophe_draft = shape::replace_all(lowercase_full(draft), "\u2019", "'");
  Details out;

  draft_numbers(to_scalars(draft), how_to, source, out);
  for (const std::string& w : draft_words)
    if (in_word_list(kWeekdayMonthNames, w) && !contains(source.folded, w)) out.add(capitalise_text(w));
  for (std::string_view phrase : kTimePhrases)
    if (contains(folded_draft, phrase) && !contains(source.folded, phrase)) out.add(std::string(phrase));
  if (how_to) return out.take();

  const bool again_backed = std::any_of(kAgainEvidence.begin(), kAgainEvidence.end(),
                                        [&](std::string_view w) { return source_mentions(source.words, w); });
  for (std::size_t k = 0; k < draft_words.size(); ++k) {
    const std::string& w = draft_words[k];
    if (w != "again" && w != "still") continue;
    if (w == "again" && k > 0 && (draft_words[k - 1] == "you" || draft_words[k - 1] == "thank" || draft_words[k - 1] == "thanks"))
      continue;
    if (!again_backed) out.add(w);
  }
  for (const ExcuseRow& row : kExcuseRows)
    if ((contains(folded_draft, row.phrase) || contains(apostrophe_draft, row.phrase)) && !evidence_found(row, source))
      out.add(std::string(row.phrase));
  stated_reasons(apostrophe_draft, source, out);
  capitalised_names(draft, source, out);
  return out.take();
}

}  // namespace vireth::text
