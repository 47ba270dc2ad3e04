// Custom-word keys, the sound-alike code and the correction of word groups.
#include "transcription/transcript_filter/custom_words.h"
#include "transcription/transcript_filter/white_space_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>
#include <optional>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::actions {
namespace {

constexpr std::size_t kMaxGramChars = 50;
constexpr std::size_t kSoundAlikeMinChars = 7;
constexpr double kSoundAlikeFactor = 0.3;

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string decomposed(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const icu::UnicodeString out =
      nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

char soundex_digit(char32_t c) {
  switch (c) {
    case U'b': case U'f': case U'p': case U'v': return '1';
    case U'c': case U'g': case U'j': case U'k': case U'q': case U's': case U'x': case U'z': return '2';
    case U'd': case U't': return '3';
    case U'l': return '4';
    case U'm': case U'n': return '5';
    case U'r': return '6';
    case U'h': case U'w': return '9';
    default: return '0';
  }
}

// A word's leading and trailing non-alphanumeric characters, cut on character boundaries: the
// prefix, and the suffix (empty for a word of punctuation only, which is all prefix).
struct EdgePunctuation {
  std::string_view prefix;
  std::string_view suffix;
};
EdgePunctuation split_edge_punctuation(std::string_view word) {
  std::size_t start = 0;
  while (start < word.size()) {
    const auto d = text::decode_char(word, start);
    if (text::is_alphanumeric(d.ch)) break;
    start += d.len;
  }
  std::size_t end = word.size();
  while (end > start) {
    const std::size_t p = text::previous_char_start(word, end);
    if (text::is_alphanumeric(text::decode_char(word, p).ch)) break;
    end = p;
  }
  return {word.substr(0, start), word.substr(end)};
}

// The custom word in the case of the transcript's first word of the group.
std::string carry_case(std::string_view custom, std::string_view first_word) {
  if (custom.empty() || first_word.empty()) return std::string(custom);
  bool all_upper = true;
  for (std::size_t i = 0; i < first_word.size() && all_upper;) {
    const auto d = text::decode_char(first_word, i);
    all_upper = text::is_upper_letter(d.ch) && text::is_letter(d.ch);
    i += d.len;
  }
  if (all_upper) return text::uppercase_full(custom);
  const auto first = text::decode_char(first_word, 0).ch;
  if (text::is_upper_letter(first) && text::is_letter(first)) {
    const auto head = text::decode_char(custom, 0);
    const std::string upper = text::uppercase_char(head.ch);
    const std::size_t upper_first = upper.empty() ? 0 : text::decode_char(upper, 0).len;
    return upper.substr(0, upper_first) + std::string(custom.substr(head.len));
  }
  return std::string(custom);
}

// Character counts of an ASCII match key (its characters are a to z and 0 to 9).
using KeyCounts = std::array<std::uint8_t, 36>;
std::size_t count_slot(char c) { return c >= 'a' ? static_cast<std::size_t>(c - 'a') : static_cast<std::size_t>(26 + c - '0'); }
KeyCounts key_counts(std::string_view key) {
  KeyCounts counts{};
  for (char c : key) ++counts[count_slot(c)];
  return counts;
}

// A lower bound of the edit distance of an ASCII gram and a key: the larger of the numbers of
// characters that one has more of than the other.
std::size_t bag_distance(std::string_view gram, KeyCounts key, std::size_t key_chars) {
  std::size_t only_gram = 0;
  for (char c : gram) {
    auto& n = key[count_slot(c)];
    if (n > 0) --n;
    else ++only_gram;
  }
  const std::size_t only_key = key_chars - (gram.size() - only_gram);
  return std::max(only_gram, only_key);
}

}  // namespace

std::string match_key(std::string_view text) {
  const std::string nfd = decomposed(text);
  std::string key;
  key.reserve(nfd.size());
  for (std::size_t i = 0; i < nfd.size();) {
    const auto d = text::decode_char(nfd, i);
    if (d.ch < 0x80) {
      if (text::is_ascii_alnum(d.ch)) key += text::ascii_lower(static_cast<char>(d.ch));
    } else if (text::is_alphabetic(d.ch) || text::is_numeric(d.ch)) {
      key += text::lowercase_full(std::string_view(nfd).substr(i, d.len));
    }
    i += d.len;
  }
  return key;
}

std::vector<std::pair<std::string, std::size_t>> custom_word_keys(std::span<const std::string> words) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string key = match_key(words[i]);
    if (!key.empty()) keys.emplace_back(key, i);
    if (words[i].find('&') == std::string::npos) continue;
    std::string spelled;
    for (char c : words[i]) {
      if (c == '&') spelled += " and ";
      else spelled += c;
    }
    std::string and_key = match_key(spelled);
    if (!and_key.empty() && and_key != key) keys.emplace_back(std::move(and_key), i);
  }
  return keys;
}

std::string soundex_code(std::string_view key) {
  if (key.empty()) return "0000";
  // Entries are the first character itself, then one digit character per following character.
  std::u32string entries;
  const auto first = text::decode_char(key, 0);
  entries += first.ch;
  for (std::size_t i = first.len; i < key.size();) {
    const auto d = text::decode_char(key, i);
    entries += static_cast<char32_t>(soundex_digit(d.ch));
    i += d.len;
  }
  std::erase(entries, U'9');
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::erase(entries, U'0');
  entries.resize(4, U'0');
  return text::from_scalars(entries);
}

std::string apply_custom_words(std::string_view text, std::span<const std::string> custom_words, double threshold) {
  struct Key {
    std::string key;
    std::size_t index;
    std::size_t chars;
    std::string soundex;  // only for keys of at least seven characters
    bool ascii;
    KeyCounts counts;     // for ASCII keys
  };
  std::vector<Key> keys;
  for (auto& [key, index] : custom_word_keys(custom_words)) {
    const std::size_t chars = text::to_scalars(key).size();
    std::string code = chars >= kSoundAlikeMinChars ? soundex_code(key) : std::string();
    const bool ascii = is_ascii(key);
    const KeyCounts counts = ascii ? key_counts(key) : KeyCounts{};
    keys.push_back({std::move(key), index, chars, std::move(code), ascii, counts});
  }
  const auto words = split_white_space(text);
  std::vector<std::string> word_keys;
  word_keys.reserve(words.size());
  for (auto w : words) word_keys.push_back(match_key(w));

  std::vector<std::string> out;
  out.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    // The best group at this position: the lowest score over the sizes 3, 2 and 1, the larger
    // group on a tie. (Taking the first size that matches would let "chat gpt is" swallow "is".)
    std::optional<std::size_t> best;
    std::size_t best_n = 0;
    double best_score = std::numeric_limits<double>::max();
    for (std::size_t n = 3; n >= 1; --n) {
      if (i + n > words.size()) continue;
      std::string gram;
      for (std::size_t k = i; k < i + n; ++k) gram += word_keys[k];
      const bool gram_ascii = is_ascii(gram);
      const std::size_t a = gram_ascii ? gram.size() : text::to_scalars(gram).size();
      if (a > kMaxGramChars) continue;
      std::optional<std::string> gram_code;
      for (const auto& k : keys) {
        const double longest = static_cast<double>(std::max(a, k.chars));
        const double gap = std::fabs(static_cast<double>(a) - static_cast<double>(k.chars));
        if (gap > std::max(longest * 0.25, 2.0)) continue;
        double factor = 1.0;
        if (k.chars >= kSoundAlikeMinChars) {
          if (!gram_code) gram_code = soundex_code(gram);
          if (*gram_code == k.soundex) factor = kSoundAlikeFactor;
        }
        // Skip the edit distance when even its lower bound cannot reach the best score so far.
        const double limit = std::min(threshold, best_score);
        if (longest > 0 && gram_ascii && k.ascii &&
            static_cast<double>(bag_distance(gram, k.counts, k.chars)) / longest * factor >= limit) {
          continue;
        }
        const double score =
            (longest == 0 ? 1.0 : static_cast<double>(text::edit_distance(gram, k.key)) / longest) * factor;
        if (score < threshold && score < best_score) {
          best = k.index;
          best_n = n;
          best_score = score;
        }
      }
    }
    if (best) {
      out.push_back(std::string(split_edge_punctuation(words[i]).prefix) + carry_case(custom_words[*best], words[i]) +
                    std::string(split_edge_punctuation(words[i + best_n - 1]).suffix));
      i += best_n;
    } else {
      out.emplace_back(words[i]);
      ++i;
    }
  }
  std::string joined;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k) joined += ' ';
    joined += out[k];
  }
  return joined;
}

}  // namespace vireth::actions
