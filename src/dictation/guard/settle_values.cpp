// Names in mid-sentence and the settle value list.
#include "dictation/guard/settle_values.h"

#include <algorithm>
#include <array>

#include "dictation/guard/correction_values.h"
#include "dictation/guard/settle_compare.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

constexpr std::array<std::string_view, 14> kGreetingWords = {
    "hi", "hey", "dear", "best", "love", "hello", "thank", "thanks", "cheers", "regards", "morning", "evening",
    "sincerely", "afternoon"};
constexpr std::array<std::string_view, 30> kNeverNames = {
    "i",        "i'm",      "i'll",      "i've",     "i'd",    "ok",       "okay",    "mr",      "mrs",  "ms",
    "dr",       "monday",   "tuesday",   "wednesday", "thursday", "friday", "saturday", "sunday", "january",
    "february", "march",    "april",     "june",     "july",   "august",   "september", "october", "november",
    "december", "god"};


}  // namespace

bool is_name_word(std::string_view text, const std::vector<SettleWord>& words, std::size_t i) {
  const auto& w = words[i];
  if (!text::is_capital_start(text::decode_char(text, w.start).ch)) return false;
  const auto chars = text::to_scalars(w.folded);
  if (chars.size() < 2) return false;
  for (const char32_t c : chars) {
    if (!(text::is_ascii_letter(c) || (c >= 0xAA && text::is_alphabetic(c)))) return false;
  }
  return !text::in_word_list(kNeverNames, w.folded);
}

bool keep_settle_value(std::string_view text, const SettleValue& value) {
  if (std::string_view(value.kind) != "ord") return true;
  if (value.end >= text.size() || text[value.end] != ',') return true;
  const auto before = text::trim_white_space_end(text.substr(0, value.start));
  if (before.empty()) return false;
  const char last = before.back();
  return !(last == '.' || last == '!' || last == '?' || last == '\n' || last == ':');
}

bool units_agree(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return true;
  auto head = [](std::string_view s) {
    const auto chars = text::to_scalars(s);
    return chars.substr(0, std::min<std::size_t>(2, chars.size()));
  };
  return head(a) == head(b);
}

std::vector<SettleValue> collect_settle_values(std::string_view text, const std::vector<SettleWord>& words,
                                               const std::vector<PhraseHit>& hits) {
  auto values = spoken_values(text);
  const std::size_t guard_count = values.size();
  const std::size_t n = words.size();
  for (std::size_t l = 1; l < n;) {
    if (has_sentence_break(word_gap(text, words, l)) || !is_name_word(text, words, l) ||
        text::in_word_list(kGreetingWords, words[l - 1].folded)) {
      ++l;
      continue;
    }
    std::size_t last = l;
    while (last + 1 < n && is_name_word(text, words, last + 1) &&
           text.substr(words[last].end, words[last + 1].start - words[last].end) == " ") {
      ++last;
    }
    SettleValue name;
    name.kind = "name";
    for (std::size_t k = l; k <= last; ++k) {
      if (k > l) name.text += ' ';
      name.text += words[k].bare;
    }
    name.start = words[l].start;
    name.end = words[last].end;
    const bool clash = std::any_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(guard_count),
                                   [&](const SettleValue& g) { return ranges_overlap(name.start, name.end, g.start, g.end); });
    if (!clash) values.push_back(std::move(name));
    l = last + 1;
  }
  std::vector<ByteRange> hit_ranges;
  for (const auto& hit : hits) {
    if (hit.kind != PhraseKind::WeakCue) hit_ranges.emplace_back(words[hit.first].start, words[hit.end - 1].end);
  }
  std::erase_if(values, [&](const SettleValue& v) {
    const bool inside = std::any_of(hit_ranges.begin(), hit_ranges.end(),
                                    [&](const ByteRange& r) { return v.start >= r.first && v.end <= r.second; });
    return inside || !keep_settle_value(text, v);
  });
  std::stable_sort(values.begin(), values.end(), [](const SettleValue& a, const SettleValue& b) { return a.start < b.start; });
  return values;
}

std::vector<SettleValue> settle_values(std::string_view text) { return analyse_settle_text(text)->values; }

const std::vector<std::optional<std::size_t>>& restatements_of(const SettleText& analysed) {
  if (!analysed.restatements) {
    std::vector<std::optional<std::size_t>> found;
    for (std::size_t i = 0; i < analysed.values.size(); ++i) found.push_back(find_restatement(analysed.text, analysed.values, i));
    analysed.restatements = std::move(found);
  }
  return *analysed.restatements;
}

std::shared_ptr<const SettleText> analyse_settle_text(std::string_view text) {
  constexpr std::size_t kKept = 4;
  thread_local std::vector<std::shared_ptr<const SettleText>> recent;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    if (recent[i]->text == text) {
      auto found = recent[i];
      recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
      recent.push_back(found);
      return found;
    }
  }
  auto analysed = std::make_shared<SettleText>();
  analysed->text = std::string(text);
  analysed->words = settle_words(text);
  analysed->hits = find_phrase_hits(text, analysed->words);
  analysed->values = collect_settle_values(text, analysed->words, analysed->hits);
  if (recent.size() == kKept) recent.erase(recent.begin());
  recent.push_back(analysed);
  return analysed;
}

}  // namespace vireth::guard
