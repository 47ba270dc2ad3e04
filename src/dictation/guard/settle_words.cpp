// Settle words, the phrase bank's parser and index, and the loose phrase matcher.
#include "dictation/guard/settle_words.h"

#include <algorithm>
#include <mutex>

#include "text/ascii_chars.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {

const std::array<std::string_view, 52> SETTLE_STOP_WORDS = {
    "the",  "a",    "an",   "to",   "of",    "and",     "or",      "in",      "on",    "at",    "for",
    "is",   "are",  "was",  "it",   "i",     "we",      "you",     "he",      "she",   "they",  "that",
    "this", "be",   "so",   "but",  "with",  "my",      "our",     "your",    "me",    "us",    "just",
    "do",   "lets", "let's", "its", "it's",  "will",    "can",     "not",     "no",    "they're", "that's",
    "there's", "we're", "he's", "she's", "you're", "i'm", "they", "them"};

const std::array<std::string_view, 23> SETTLE_SMALL_WORDS = {
    "a",    "i",    "o",    "it",   "me",   "um",   "uh",    "er",     "so",      "the",     "now",     "all",
    "sef",  "even", "just", "that", "like", "ever", "this",  "again",  "really",  "exactly", "actually"};

bool is_settle_stop_word(std::string_view word) { return text::in_word_list(SETTLE_STOP_WORDS, word); }

bool is_settle_word_char(char32_t c) { return c < 0x80 ? text::is_ascii_alnum(c) : text::is_letter_or_number(c); }

bool pieces_exceed(std::string_view s, std::size_t limit) {
  std::size_t count = 0;
  bool inside = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_char(s, i);
    const bool white = d.ch < 0x80 ? d.ch == U' ' || (d.ch >= U'\t' && d.ch <= U'\r') : text::is_white_space(d.ch);
    if (!white && !inside && ++count > limit) return true;
    inside = !white;
    i += d.len;
  }
  return false;
}

bool has_sentence_break(std::string_view s) { return s.find_first_of(".!?\n") != std::string_view::npos; }

std::vector<SettleWord> settle_words(std::string_view text) {
  std::vector<SettleWord> words;
  std::size_t i = 0;
  while (i < text.size()) {
    auto d = text::decode_char(text, i);
    if (!is_settle_word_char(d.ch)) {
      i += d.len;
      continue;
    }
    const std::size_t start = i;
    i += d.len;
    while (i < text.size()) {
      d = text::decode_char(text, i);
      if (is_settle_word_char(d.ch)) {
        i += d.len;
      } else if ((d.ch == U'\'' || d.ch == U'\u2019') && i + d.len < text.size() &&
                 is_settle_word_char(text::decode_char(text, i + d.len).ch)) {
        i += d.len;
      } else {
        break;
      }
    }
    SettleWord w;
    w.start = start;
    w.end = i;
    const std::string lower = text::lowercase_full(text.substr(start, i - start));
    for (std::size_t k = 0; k < lower.size();) {
      const auto c = text::decode_char(lower, k);
      if (c.ch == U'\u2019' || c.ch == U'\'') {
        w.folded += '\'';
      } else {
        w.folded.append(lower, k, c.len);
        w.bare.append(lower, k, c.len);
      }
      k += c.len;
    }
    words.push_back(std::move(w));
  }
  return words;
}

std::string_view word_gap(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  const std::size_t from = i == 0 ? 0 : words[i - 1].end;
  const std::size_t to = i < words.size() ? words[i].start : text.size();
  return text.substr(from, to - from);
}

std::vector<Phrase> parse_phrase_bank(std::string_view bank) {
  std::vector<Phrase> phrases;
  while (!bank.empty()) {
    const auto eol = bank.find('\n');
    std::string_view line = bank.substr(0, eol);
    bank = eol == std::string_view::npos ? std::string_view() : bank.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;
    const auto bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    const auto letter = text::trim_white_space(line.substr(0, bar));
    if (letter.size() != 1) continue;
    Phrase phrase;
    if (letter == "Q") phrase.kind = PhraseKind::Question;
    else if (letter == "S") phrase.kind = PhraseKind::TakeBack;
    else if (letter == "W") phrase.kind = PhraseKind::WeakCue;
    else continue;
    for (auto& w : settle_words(line.substr(bar + 1))) phrase.words.push_back(std::move(w.bare));
    if (phrase.words.empty()) continue;
    phrases.push_back(std::move(phrase));
  }
  return phrases;
}

const std::vector<Phrase>& phrase_bank() {
  static const std::vector<Phrase> bank = parse_phrase_bank(kSettlePhraseBankText);
  return bank;
}

const PhraseIndex& phrase_index() {
  static const PhraseIndex index = [] {
    PhraseIndex map;
    const auto& bank = phrase_bank();
    for (std::size_t i = 0; i < bank.size(); ++i) {
      for (std::size_t k = 0; k < std::min<std::size_t>(2, bank[i].words.size()); ++k) {
        auto& list = map[bank[i].words[k]];
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
    return map;
  }();
  return index;
}

namespace {

// breaks[k]: the gap before word k holds a sentence break. No break between words first..last.
bool without_break(const std::vector<bool>& breaks, std::size_t first, std::size_t last) {
  for (std::size_t k = first + 1; k <= last; ++k) {
    if (breaks[k]) return false;
  }
  return true;
}

bool near_word(const std::string& heard, const std::string& word) {
  if (is_settle_stop_word(heard) || is_settle_stop_word(word)) return false;
  const auto h = text::to_scalars(heard);
  const auto w = text::to_scalars(word);
  if (h.size() >= 4 && w.size() >= 4 && std::equal(h.begin(), h.begin() + 4, w.begin())) return true;
  const std::size_t distance = text::edit_distance(heard, word);
  return distance <= 1 || (distance <= 2 && std::max(h.size(), w.size()) >= 6);
}

bool is_small(const std::string& word) { return text::in_word_list(SETTLE_SMALL_WORDS, word); }

// The bank's words as numbers, so that the matcher compares integers: every distinct phrase
// word has an id; a text word outside the bank's vocabulary (-1) equals no phrase word.
struct BankIds {
  std::unordered_map<std::string, int> vocabulary;
  std::vector<std::vector<int>> phrases;           // by bank position
  std::vector<std::vector<std::size_t>> listed;    // phrase_index by word id
  std::vector<bool> small;                         // by word id
};

const BankIds& bank_ids() {
  static const BankIds ids = [] {
    BankIds b;
    for (const auto& phrase : phrase_bank()) {
      std::vector<int> row;
      for (const auto& w : phrase.words) {
        const auto [it, added] = b.vocabulary.emplace(w, static_cast<int>(b.vocabulary.size()));
        if (added) b.small.push_back(is_small(w));
        row.push_back(it->second);
      }
      b.phrases.push_back(std::move(row));
    }
    b.listed.resize(b.vocabulary.size());
    for (const auto& [word, positions] : phrase_index()) b.listed[static_cast<std::size_t>(b.vocabulary.at(word))] = positions;
    return b;
  }();
  return ids;
}

// The number of words the phrase covers from word p, 0 when it does not match there.
std::size_t phrase_length_at(const std::vector<bool>& breaks, const std::vector<int>& ids,
                             const std::vector<SettleWord>& words, std::size_t p, std::size_t phrase) {
  const auto& bank = bank_ids();
  const auto& W = bank.phrases[phrase];
  const std::size_t n = ids.size();
  const std::size_t m = W.size();
  auto same = [&](std::size_t k, int w) { return k < n && ids[k] == w; };
  auto equal_run = [&](std::size_t from, std::size_t wfrom, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      if (ids[from + k] != W[wfrom + k]) return false;
    }
    return true;
  };
  if (p + m <= n && without_break(breaks, p, p + m - 1) && equal_run(p, 0, m)) return m;
  if (m < 3) return 0;
  // Every loose form needs one of these pairs in place: a cheap test before the full ones.
  if (!same(p, W[0]) ? !same(p + 1, W[1])
                     : !same(p + 1, W[1]) && !same(p + 2, W[2]) && !same(p + 2, W[1]) && !same(p + 1, W[2])) {
    return 0;
  }
  std::size_t present = 0;
  const std::size_t window_end = std::min(n, p + m + 1);
  for (const int w : W) {
    for (std::size_t k = p; k < window_end; ++k) {
      if (ids[k] == w) {
        ++present;
        break;
      }
    }
  }
  if (present + 1 < m) return 0;
  if (p + m <= n && without_break(breaks, p, p + m - 1)) {
    std::size_t differing = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < m; ++k) {
      if (ids[p + k] != W[k]) {
        ++differing;
        at = k;
      }
    }
    if (differing == 1 && near_word(words[p + at].bare, phrase_bank()[phrase].words[at])) return m;
  }
  if (p + m + 1 <= n && without_break(breaks, p, p + m)) {
    for (std::size_t k = 1; k + 1 <= m; ++k) {
      if (!equal_run(p, 0, k) || !equal_run(p + k + 1, k, m - k)) continue;
      if (m == 3 && !is_small(words[p + k].bare)) continue;
      return m + 1;
    }
  }
  if (m >= 4 && p + m - 1 <= n && without_break(breaks, p, p + m - 2)) {
    for (std::size_t k = 1; k + 2 <= m; ++k) {
      if (bank.small[static_cast<std::size_t>(W[k])] && equal_run(p, 0, k) && equal_run(p + k, k + 1, m - k - 1)) {
        return m - 1;
      }
    }
  }
  return 0;
}

}  // namespace

std::vector<PhraseHit> find_phrase_hits(std::string_view text, const std::vector<SettleWord>& words) {
  const auto& bank = phrase_bank();
  const auto& ids_of = bank_ids();
  std::vector<PhraseHit> hits;
  const std::size_t n = words.size();
  std::vector<bool> breaks(n, false);
  std::vector<int> ids(n, -1);
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) breaks[k] = has_sentence_break(word_gap(text, words, k));
    if (const auto it = ids_of.vocabulary.find(words[k].bare); it != ids_of.vocabulary.end()) ids[k] = it->second;
  }
  std::size_t p = 0;
  while (p < n) {
    std::size_t best_length = 0;
    PhraseKind best_kind = PhraseKind::Question;
    auto try_list = [&](int word) {
      if (word < 0) return;
      for (const std::size_t id : ids_of.listed[static_cast<std::size_t>(word)]) {
        const std::size_t length = phrase_length_at(breaks, ids, words, p, id);
        if (length == 0) continue;
        const bool better = best_length == 0 || length > best_length ||
                            (length == best_length && best_kind == PhraseKind::WeakCue &&
                             bank[id].kind != PhraseKind::WeakCue);
        if (better) {
          best_length = length;
          best_kind = bank[id].kind;
        }
      }
    };
    try_list(ids[p]);
    if (p + 1 < n) try_list(ids[p + 1]);
    if (best_length > 0) {
      hits.push_back({p, p + best_length, best_kind});
      p += best_length;
    } else {
      ++p;
    }
  }
  return hits;
}

}  // namespace vireth::guard
