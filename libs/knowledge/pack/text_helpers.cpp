// The knowledge text helpers over ICU (case mapping, decomposition, character properties).
#include "knowledge/pack/text_helpers.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

constexpr std::array kStopWords = {
    "a"sv, "abeg"sv, "abi"sv, "about"sv, "after"sv, "ago"sv, "al"sv, "algo"sv, "all"sv, "also"sv, "am"sv, "an"sv,
    "and"sv, "any"sv, "ao"sv, "aos"sv, "are"sv, "as"sv, "at"sv, "ati"sv, "au"sv, "aux"sv, "awon"sv, "be"sv,
    "been"sv, "before"sv, "being"sv, "but"sv, "by"sv, "can"sv, "ce"sv, "ces"sv, "cette"sv, "comment"sv, "como"sv,
    "cual"sv, "cuales"sv, "cuando"sv, "cuantas"sv, "cuanto"sv, "cuantos"sv, "d"sv, "da"sv, "dans"sv, "das"sv,
    "de"sv, "del"sv, "des"sv, "dey"sv, "di"sv, "did"sv, "do"sv, "does"sv, "doing"sv, "don"sv, "donde"sv, "dos"sv,
    "du"sv, "e"sv, "el"sv, "ella"sv, "elle"sv, "elles"sv, "em"sv, "en"sv, "es"sv, "est"sv, "esta"sv, "este"sv,
    "et"sv, "etait"sv, "eu"sv, "ever"sv, "eyi"sv, "foi"sv, "for"sv, "from"sv, "fue"sv, "fueron"sv, "had"sv,
    "has"sv, "have"sv, "he"sv, "her"sv, "hers"sv, "him"sv, "his"sv, "how"sv, "i"sv, "il"sv, "ils"sv, "in"sv,
    "into"sv, "is"sv, "it"sv, "its"sv, "ja"sv, "je"sv, "ki"sv, "kilode"sv, "kini"sv, "know"sv, "l"sv, "la"sv,
    "las"sv, "le"sv, "les"sv, "lo"sv, "los"sv, "me"sv, "mece"sv, "mene"sv, "menene"sv, "mi"sv, "my"sv, "na"sv,
    "nas"sv, "ne"sv, "ni"sv, "nibo"sv, "nigba"sv, "no"sv, "nos"sv, "o"sv, "of"sv, "on"sv, "onde"sv, "or"sv,
    "os"sv, "ou"sv, "our"sv, "par"sv, "para"sv, "pe"sv, "please"sv, "por"sv, "porque"sv, "pour"sv, "pourquoi"sv,
    "qu"sv, "quais"sv, "qual"sv, "quand"sv, "quando"sv, "quantas"sv, "quanto"sv, "quantos"sv, "que"sv, "quel"sv,
    "quelle"sv, "quelles"sv, "quels"sv, "quem"sv, "qui"sv, "quien"sv, "quienes"sv, "quoi"sv, "s"sv, "sao"sv,
    "se"sv, "sef"sv, "she"sv, "si"sv, "so"sv, "sont"sv, "su"sv, "sua"sv, "sur"sv, "sus"sv, "t"sv, "ta"sv,
    "tell"sv, "than"sv, "that"sv, "the"sv, "their"sv, "them"sv, "then"sv, "there"sv, "these"sv, "they"sv,
    "this"sv, "those"sv, "ti"sv, "to"sv, "u"sv, "um"sv, "uma"sv, "un"sv, "una"sv, "une"sv, "uno"sv, "unos"sv,
    "us"sv, "wace"sv, "wacece"sv, "wane"sv, "wanene"sv, "was"sv, "we"sv, "wen"sv, "were"sv, "wetin"sv, "wey"sv,
    "what"sv, "whats"sv, "when"sv, "where"sv, "which"sv, "who"sv, "whom"sv, "whose"sv, "why"sv, "wia"sv,
    "will"sv, "with"sv, "wo"sv, "would"sv, "y"sv, "yaushe"sv, "yi"sv, "you"sv, "your"sv};

constexpr std::array kAspectWords = {
    "age"sv, "author"sv, "began"sv, "best"sv, "big"sv, "biggest"sv, "born"sv, "build"sv, "built"sv, "called"sv,
    "capital"sv, "cause"sv, "caused"sv, "causes"sv, "city"sv, "country"sv, "created"sv, "currency"sv,
    "current"sv, "currently"sv, "death"sv, "die"sv, "died"sv, "discover"sv, "discovered"sv, "distance"sv,
    "end"sv, "ended"sv, "famous"sv, "far"sv, "first"sv, "found"sv, "founded"sv, "founder"sv, "happen"sv,
    "happened"sv, "height"sv, "invent"sv, "invented"sv, "inventor"sv, "king"sv, "known"sv, "language"sv,
    "languages"sv, "large"sv, "largest"sv, "last"sv, "leader"sv, "live"sv, "lived"sv, "lives"sv, "located"sv,
    "location"sv, "long"sv, "longest"sv, "made"sv, "main"sv, "make"sv, "many"sv, "mean"sv, "meaning"sv,
    "means"sv, "most"sv, "much"sv, "name"sv, "named"sv, "now"sv, "number"sv, "official"sv, "old"sv, "people"sv,
    "population"sv, "president"sv, "queen"sv, "religion"sv, "ruled"sv, "situated"sv, "size"sv, "speak"sv,
    "spoken"sv, "start"sv, "started"sv, "state"sv, "tall"sv, "tallest"sv, "today"sv, "town"sv, "use"sv,
    "used"sv, "written"sv, "wrote"sv, "year"sv, "years"sv};

constexpr std::array kSuperlatives = {
    "largest"sv, "biggest"sv, "tallest"sv, "longest"sv, "highest"sv, "smallest"sv, "deepest"sv,
    "fastest"sv, "oldest"sv, "youngest"sv, "richest"sv, "first"sv, "last"sv, "greatest"sv, "heaviest"sv,
    "hottest"sv, "coldest"sv, "most"sv, "least"sv, "best"sv, "worst"sv, "main"sv, "only"sv, "busiest"sv,
    "nearest"sv, "closest"sv};

constexpr std::array kWordEndings = {
    "s"sv, "es"sv, "d"sv, "ed"sv, "ing"sv, "er"sv, "ers"sv, "est"sv, "n"sv, "ns"sv, "an"sv, "ans"sv, "ian"sv,
    "ians"sv, "al"sv, "ly"sv, "ese"sv, "ist"sv, "ists"sv, "ism"sv, "ic"sv, "ical"sv, "ation"sv, "ations"sv,
    "ion"sv, "ions"sv, "ment"sv, "ments"sv, "ity"sv, "ness"sv};

constexpr std::array kAbbreviations = {
    "mr"sv, "mrs"sv, "ms"sv, "dr"sv, "st"sv, "jr"sv, "sr"sv, "vs"sv, "etc"sv, "e.g"sv, "i.e"sv, "no"sv, "mt"sv,
    "ca"sv, "c"sv, "u.s"sv, "u.k"sv, "prof"sv, "gen"sv, "col"sv, "lt"sv, "gov"sv, "sen"sv, "rev"sv, "fr"sv,
    "ft"sv, "approx"sv, "inc"sv, "ltd"sv, "co"sv, "corp"sv, "jan"sv, "feb"sv, "aug"sv, "sept"sv, "oct"sv,
    "nov"sv, "dec"sv, "op"sv, "vol"sv, "fig"sv, "lit"sv, "transl"sv, "pron"sv, "abbr"sv, "fl"sv, "est"sv,
    "pop"sv, "cf"sv, "al"sv, "ed"sv, "eds"sv, "trans"sv};

struct ActRule {
  std::span<const std::string_view> triggers;
  std::span<const std::string_view> stems;
};
constexpr std::array kActTrig1 = {"invent"sv, "invented"sv, "inventor"sv, "invents"sv};
constexpr std::array kActStem1 = {"invent"sv};
constexpr std::array kActTrig2 = {"create"sv, "created"sv, "creator"sv, "creates"sv};
constexpr std::array kActStem2 = {"creat"sv, "design"sv, "develop"sv};
constexpr std::array kActTrig3 = {"found"sv, "founded"sv, "founder"sv, "founders"sv};
constexpr std::array kActStem3 = {"found"sv, "establish"sv, "form"sv};
constexpr std::array kActTrig4 = {"write"sv, "wrote"sv, "written"sv, "author"sv, "writer"sv};
constexpr std::array kActStem4 = {"writ"sv, "author"sv, "novel"sv, "book"sv, "poem"sv, "play"sv};
constexpr std::array kActTrig5 = {"direct"sv, "directed"sv, "director"sv};
constexpr std::array kActStem5 = {"direct"sv};
constexpr std::array kActTrig6 = {"discover"sv, "discovered"sv, "discoverer"sv};
constexpr std::array kActStem6 = {"discover"sv, "found"sv};
constexpr std::array kActTrig7 = {"design"sv, "designed"sv, "designer"sv};
constexpr std::array kActStem7 = {"design"sv, "architect"sv};
constexpr std::array kActTrig8 = {"build"sv, "built"sv, "builder"sv};
constexpr std::array kActStem8 = {"built"sv, "build"sv, "construct"sv};
constexpr std::array kActTrig9 = {"compose"sv, "composed"sv, "composer"sv};
constexpr std::array kActStem9 = {"compos"sv, "music"sv};
constexpr std::array kActTrig10 = {"paint"sv, "painted"sv, "painter"sv};
constexpr std::array kActStem10 = {"paint"sv};
const std::array<ActRule, 10> kActRules = {{{kActTrig1, kActStem1}, {kActTrig2, kActStem2}, {kActTrig3, kActStem3},
                                            {kActTrig4, kActStem4}, {kActTrig5, kActStem5}, {kActTrig6, kActStem6},
                                            {kActTrig7, kActStem7}, {kActTrig8, kActStem8}, {kActTrig9, kActStem9},
                                            {kActTrig10, kActStem10}}};

template <typename List>
bool sorted_has(const List& list, std::string_view word) {
  return std::binary_search(list.begin(), list.end(), word);
}

bool is_norm_kept(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto mask = U_GET_GC_MASK(c);
  if (mask & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) return true;
  return (mask & U_GC_M_MASK) != 0;  // U+0300–U+036F are gone already
}

bool is_whitespace_char(char32_t c) { return text::is_white_space(c); }

}  // namespace

std::string norm_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (const char32_t c : text::lower_decomposed(text)) {
    if (!is_norm_kept(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    text::append_char(out, c);
  }
  return out;
}

std::vector<std::string> norm_words(std::string_view text) {
  const std::string folded = norm_key(text);
  if (folded.empty()) return {};
  return split_pieces(folded, ' ');
}

std::string expand_abbreviations(std::string_view text) {
  static constexpr std::string_view kEdge = "!\"',:;?";
  std::string out;
  out.reserve(text.size() + 16);
  bool first = true;
  for (std::string_view piece : split_views(text, ' ')) {
    if (!first) out += ' ';
    first = false;
    const auto b = piece.find_first_not_of(kEdge);
    if (b == std::string_view::npos) {
      out.append(piece);
      continue;
    }
    const auto e = piece.find_last_not_of(kEdge);
    const std::string_view core = piece.substr(b, e - b + 1);
    std::string_view bare = core;
    while (bare.ends_with('.')) bare.remove_suffix(1);
    std::string_view full;
    if (bare == "US" || bare == "U.S" || bare == "USA" || bare == "U.S.A") full = "United States";
    else if (bare == "UK" || bare == "U.K") full = "United Kingdom";
    else if (bare == "UN" || bare == "U.N") full = "United Nations";
    else if (bare == "EU" || bare == "E.U") full = "European Union";
    if (full.empty()) {
      out.append(piece);
      continue;
    }
    const auto at = piece.find(core);
    out.append(piece.substr(0, at));
    out.append(full);
    out.append(piece.substr(at + core.size()));
  }
  return out;
}

bool is_stop_word(std::string_view word) { return sorted_has(kStopWords, word); }
bool is_aspect_word(std::string_view word) { return sorted_has(kAspectWords, word); }

bool same_word_family(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const bool a_short = a.size() <= b.size();
  const std::string_view shorter = a_short ? a : b;
  const std::string_view longer = a_short ? b : a;
  const auto s = text::to_scalars(shorter);
  const auto l = text::to_scalars(longer);
  if (s.size() < 3) return false;
  if (shorter == "found") return false;
  if (longer.starts_with(shorter)) return list_has(kWordEndings, longer.substr(shorter.size()));
  std::size_t shared = 0;
  while (shared < s.size() && shared < l.size() && s[shared] == l[shared]) ++shared;
  if (shared > 5 && shared + 3 >= l.size()) return true;
  const char32_t dropped = s.back();
  const auto stem = s.substr(0, s.size() - 1);
  if (l.compare(0, stem.size(), stem) != 0) return false;
  const std::string rest = text::from_scalars(std::u32string_view(l).substr(stem.size()));
  if (dropped == U'e') return rest == "ing" || rest == "ion" || rest == "ions" || rest == "ation" || rest == "ations";
  if (dropped == U'y') return rest == "ies" || rest == "ied" || rest == "ier" || rest == "iest";
  return false;
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto push = [&](std::size_t from, std::size_t to) {
    const auto piece = text::trim_white_space(text.substr(from, to - from));
    if (!piece.empty()) out.push_back(piece);
  };
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto [c, len] = text::decode_char(text, pos);
    if (c == U'\n') {
      push(start, pos);
      pos += len;
      start = pos;
      continue;
    }
    const bool terminator = c == U'.' || c == U'!' || c == U'?' || c == U'\u3002';
    if (!terminator) {
      pos += len;
      continue;
    }
    const std::size_t after = pos + len;
    if (after >= text.size() || !is_whitespace_char(text::decode_char(text, after).ch)) {
      pos = after;
      continue;
    }
    std::size_t next = after;
    while (next < text.size() && is_whitespace_char(text::decode_char(text, next).ch)) {
      next += text::decode_char(text, next).len;
    }
    if (next >= text.size()) {
      pos = after;
      continue;
    }
    const char32_t n = text::decode_char(text, next).ch;
    const bool opens = text::is_upper_letter(n) || text::is_numeric(n) || (n >= U'0' && n <= U'9') || n == U'"' ||
                       n == U'\u201C' || n == U'\'' || n == U'(';
    if (!opens) {
      pos = after;
      continue;
    }
    if (c == U'.') {
      const std::string_view before = text.substr(start, pos - start);
      std::size_t tok_start = before.size();
      while (tok_start > 0) {
        const std::size_t prev = text::previous_char_start(before, tok_start);
        if (is_whitespace_char(text::decode_char(before, prev).ch)) break;
        tok_start = prev;
      }
      const std::string_view token = before.substr(tok_start);
      const auto chars = text::to_scalars(token);
      if (chars.size() == 1 && text::is_upper_letter(chars[0])) {
        pos = after;
        continue;
      }
      if (list_has(kAbbreviations, text::lowercase_full(token))) {
        pos = after;
        continue;
      }
    }
    push(start, after);
    start = after;
    pos = after;
  }
  if (start < text.size()) push(start, text.size());
  return out;
}

std::string clean_title(std::string_view title) {
  std::string_view t = text::trim_white_space(title);
  const auto paren = t.find(" (");
  if (paren != std::string_view::npos && t.ends_with(')')) return std::string(t.substr(0, paren));
  std::size_t cut = 0;
  if (t.ends_with(" Inc.")) cut = 5;
  else if (t.ends_with(" Ltd") || t.ends_with(" plc") || t.ends_with(" LLC")) cut = 4;
  else if (t.ends_with(" Corporation")) cut = 12;
  if (cut == 0) return std::string(t);
  t.remove_suffix(cut);
  while (t.ends_with(',')) t.remove_suffix(1);
  return std::string(t);
}

std::vector<std::string_view> split_views(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(sep, from);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

std::vector<std::string> split_pieces(std::string_view text, char sep) {
  std::vector<std::string> out;
  for (auto v : split_views(text, sep)) out.emplace_back(v);
  return out;
}

std::string comparative_base(std::string_view word) {
  if (word == "tallest" || word == "highest") return "high";
  if (word == "largest" || word == "biggest") return "big";
  if (word == "fastest" || word == "quickest") return "fast";
  if (word == "tiniest" || word == "smallest") return "small";
  if (word == "oldest" || word == "earliest") return "old";
  return std::string(word);
}

std::span<const std::string_view> superlatives() { return kSuperlatives; }

std::optional<std::pair<std::string, std::string>> superlative_pair(std::span<const std::string> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!list_has(kSuperlatives, words[i])) continue;
    for (std::size_t j = i + 1; j < words.size() && j <= i + 3; ++j) {
      if (!is_stop_word(words[j]) && !list_has(kSuperlatives, words[j])) return std::pair{words[i], words[j]};
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool preceded_by_superlative(std::span<const std::string> words, std::size_t index) {
  for (std::size_t i = std::min(index, words.size()); i > 0; --i) {
    const auto& w = words[i - 1];
    if (w == "a" || w == "an" || w == "the") continue;
    return list_has(kSuperlatives, w);
  }
  return false;
}

bool mentions_asked_act(std::span<const std::string> words, std::string_view text) {
  const std::string folded = norm_key(text);
  for (const auto& rule : kActRules) {
    const bool applies =
        std::any_of(words.begin(), words.end(), [&](const std::string& w) { return list_has(rule.triggers, w); });
    if (!applies) continue;
    const bool has_stem = std::any_of(rule.stems.begin(), rule.stems.end(),
                                      [&](std::string_view s) { return folded.find(s) != std::string::npos; });
    if (!has_stem) return false;
  }
  return true;
}

std::optional<std::string_view> is_subject_word(std::optional<std::string_view> word) {
  if (!word || is_stop_word(*word) || is_aspect_word(*word) || text::char_count(*word) < 3) return std::nullopt;
  return word;
}

bool text_lacks_word(std::string_view text, std::string_view word) {
  const std::string folded = norm_key(text);
  for (auto w : split_views(folded, ' ')) {
    if (w == word) return false;
  }
  return true;
}

std::vector<std::string> question_words(std::string_view question) {
  return split_pieces(norm_key(expand_abbreviations(question)), ' ');
}

std::vector<std::string> content_words(std::string_view question) {
  std::vector<std::string> out;
  for (auto& w : question_words(question)) {
    if (is_stop_word(w) || std::find(out.begin(), out.end(), w) != out.end()) continue;
    out.push_back(std::move(w));
  }
  return out;
}

bool is_plain_word(std::string_view word) {
  if (word.empty() || is_stop_word(word) || is_aspect_word(word)) return false;
  for (char32_t c : text::to_scalars(word)) {
    if (!(c >= U'0' && c <= U'9') && !text::is_numeric(c)) return true;
  }
  return false;
}

}  // namespace vireth::knowledge
