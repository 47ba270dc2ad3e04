// Word fixes from an edit (see word_fixes.h).
#include "learning/learn/word_fixes.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "learning/dictionary/sound.h"
#include "transcription/name_check/name_keys.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace vireth::learn {
namespace {

using dictionary::fold_dictionary_text;
using dictionary::is_dictionary_word_char;
using dictionary::trim_to_word;
using Words = std::vector<std::string_view>;

std::string key_of(std::string_view word) { return fold_dictionary_text(trim_to_word(word)); }

bool ends_sentence(std::string_view word) {
  return word.ends_with('.') || word.ends_with('!') || word.ends_with('?') || word.ends_with("\u2026");
}

bool ends_with_word_char(std::string_view text) {
  if (text.empty()) return false;
  const auto start = text::previous_char_start(text, text.size());
  return is_dictionary_word_char(text::decode_char(text, start).ch);
}

std::vector<std::string> keys_of(const Words& words) {
  std::vector<std::string> keys;
  keys.reserve(words.size());
  for (auto w : words) keys.push_back(key_of(w));
  return keys;
}

// One place of the walk: its deleted typed words and inserted edited words, as raw words, and
// the raw words next to it on both sides. A split word's pieces are views into the word.
struct Place {
  Words deleted;
  Words inserted;
  std::size_t typed_start = 0;
  std::size_t edited_start = 0;
  std::optional<std::string_view> typed_before, edited_before, typed_after, edited_after;
};

// The neighbours of a side after it was cut to [from, from + count) of `side`.
void cut_side(Words& side, std::size_t from, std::size_t count, std::optional<std::string_view>& before,
              std::optional<std::string_view>& after) {
  if (from > 0) before = side[from - 1];
  if (from + count < side.size()) after = side[from + count];
  side = Words(side.begin() + static_cast<std::ptrdiff_t>(from), side.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The byte offset at which a raw word splits so that `count` word characters lie on the counted
// side: from the end when `from_end`; none when a non-word character interrupts the count.
std::optional<std::size_t> split_offset(std::string_view word, std::size_t count, bool from_end) {
  const auto chars = text::to_scalars(word);
  std::size_t seen = 0;
  bool started = false;
  for (std::size_t step = 0; step < chars.size(); ++step) {
    const std::size_t i = from_end ? chars.size() - 1 - step : step;
    if (!is_dictionary_word_char(chars[i])) {
      if (started) return std::nullopt;
      continue;
    }
    started = true;
    if (++seen < count) continue;
    // The split point: before the counted character from the end, after it from the start; an
    // empty piece cancels the split.
    const std::size_t cut = from_end ? i : i + 1;
    if (cut == 0 || cut == chars.size()) return std::nullopt;
    return text::from_scalars(std::u32string_view(chars).substr(0, cut)).size();
  }
  return std::nullopt;
}

// Splits one inserted word that joins two deleted words; true when a split was made.
bool merge_split(Place& place) {
  if (place.deleted.size() != place.inserted.size() + 1) return false;
  for (std::size_t k = 0; k < place.inserted.size(); ++k) {
    const std::string_view word = place.inserted[k];
    const std::string key = key_of(word);
    std::optional<std::size_t> at;
    const std::string next = key_of(place.deleted[k + 1]);
    if (!next.empty() && dictionary::is_common_word(next) && key.size() >= next.size() + 2 && key.ends_with(next))
      at = split_offset(word, text::char_count(next), true);
    if (!at) {
      const std::string first = key_of(place.deleted[k]);
      if (!first.empty() && dictionary::is_common_word(first) && key.size() >= first.size() + 2 && key.starts_with(first))
        at = split_offset(word, text::char_count(first), false);
    }
    if (!at) continue;
    place.inserted[k] = word.substr(0, *at);
    place.inserted.insert(place.inserted.begin() + static_cast<std::ptrdiff_t>(k) + 1, word.substr(*at));
    const auto dk = keys_of(place.deleted);
    const auto ik = keys_of(place.inserted);
    std::size_t a = 0;
    while (a < dk.size() && dk[a] == ik[a]) ++a;
    std::size_t b = 0;
    while (b < dk.size() - a && dk[dk.size() - 1 - b] == ik[ik.size() - 1 - b]) ++b;
    const std::size_t kept = dk.size() - a - b;
    cut_side(place.deleted, a, kept, place.typed_before, place.typed_after);
    cut_side(place.inserted, a, kept, place.edited_before, place.edited_after);
    return true;
  }
  return false;
}

// Narrows the longer side to its best-aligned window; true when it did.
bool align(Place& place) {
  if (place.deleted.size() == place.inserted.size()) return false;
  const bool typed_longer = place.deleted.size() > place.inserted.size();
  const Words& longer = typed_longer ? place.deleted : place.inserted;
  const Words& shorter = typed_longer ? place.inserted : place.deleted;
  const double whole = word_list_distance(place.deleted, place.inserted);
  const std::size_t span = shorter.size();
  double best = 2.0;
  std::size_t best_offset = 0;
  for (std::size_t offset = 0; offset + span <= longer.size(); ++offset) {
    const double d = word_list_distance(shorter, std::span(longer).subspan(offset, span));
    if (d < best) {
      best = d;
      best_offset = offset;
    }
  }
  if (best + 0.15 > whole) return false;
  if (typed_longer)
    cut_side(place.deleted, best_offset, span, place.typed_before, place.typed_after);
  else
    cut_side(place.inserted, best_offset, span, place.edited_before, place.edited_after);
  return true;
}

bool known(std::span<const dictionary::WordSet* const> sets, std::string_view core) {
  return dictionary::is_known_word(sets, core);
}

bool all_ascii(const std::vector<std::string>& cores) {
  return std::all_of(cores.begin(), cores.end(), [](const std::string& c) { return dictionary::ascii_word_form(c).has_value(); });
}

Words as_views(const std::vector<std::string>& words) { return Words(words.begin(), words.end()); }

std::string concat(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

}  // namespace

std::string alnum_fold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const auto* nfd = icu::Normalizer2::getNFDInstance(status);
  auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (U_SUCCESS(status)) {
    auto out = nfd->normalize(input, status);
    if (U_SUCCESS(status)) input = out;
  }
  std::string decomposed;
  input.toUTF8String(decomposed);
  std::string kept;
  for (std::size_t i = 0; i < decomposed.size();) {
    const auto d = text::decode_char(decomposed, i);
    if (text::is_alphanumeric(d.ch)) kept.append(decomposed, i, d.len);
    i += d.len;
  }
  return text::lowercase_full(kept);
}

std::vector<std::string> core_words(std::string_view text) {
  std::vector<std::string> cores;
  for (auto w : dictionary::split_words(text))
    if (auto c = trim_to_word(w); !c.empty()) cores.emplace_back(c);
  return cores;
}

std::string join_words(std::span<const std::string_view> words, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < words.size() && i < n; ++i) {
    const auto core = trim_to_word(words[i]);
    if (core.empty()) continue;
    if (!out.empty()) out += ' ';
    out += core;
  }
  return out;
}

bool starts_with_word_char(std::string_view text) {
  return !text.empty() && is_dictionary_word_char(text::decode_char(text, 0).ch);
}

std::string letters_lower_concat(std::span<const std::string_view> words) {
  std::string kept;
  for (auto w : words)
    for (std::size_t i = 0; i < w.size();) {
      const auto d = text::decode_char(w, i);
      if (text::is_alphanumeric(d.ch)) kept.append(w, i, d.len);
      i += d.len;
    }
  return text::lowercase_full(kept);
}

std::string skeleton_concat(std::span<const std::string_view> words) {
  std::string out;
  for (auto w : words) out += alnum_fold(w);
  return out;
}

double word_list_distance(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  const std::string sa = skeleton_concat(a);
  const std::string sb = skeleton_concat(b);
  const std::size_t longer = std::max(text::char_count(sa), text::char_count(sb));
  if (longer == 0) return 1.0;
  return static_cast<double>(text::edit_distance(sa, sb)) / static_cast<double>(longer);
}

std::string digit_code(std::string_view text) {
  std::string codes;
  char last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decode_char(text, i);
    i += d.len;
    char code = '0';
    switch (d.ch) {
      case U'b': case U'f': case U'p': case U'v': code = '1'; break;
      case U'c': case U'g': case U'j': case U'k': case U'q': case U's': case U'x': case U'z': code = '2'; break;
      case U'd': case U't': code = '3'; break;
      case U'l': code = '4'; break;
      case U'm': case U'n': code = '5'; break;
      case U'r': code = '6'; break;
      case U'h': case U'w': continue;
      default: break;
    }
    if (code == last) continue;
    codes += code;
    last = code;
  }
  std::erase(codes, '0');
  return codes;
}

std::string name_form(std::string_view text) {
  std::string out;
  for (auto w : dictionary::split_words(text)) out += name_check::name_letters(w);
  return out;
}

bool pair_is_name_pair(std::string_view heard, std::string_view written) {
  return dictionary::is_name_pair(fold_dictionary_text(heard), written);
}

EditDiff derive_word_fixes(std::string_view typed, std::string_view edited) {
  const Words tw = dictionary::split_words(typed);
  const Words ew = dictionary::split_words(edited);
  if (tw == ew) return NoChange{};
  if (static_cast<std::uint64_t>(tw.size()) * ew.size() > kMaxCompareCells) return Rewrite{};
  const auto tk = keys_of(tw);
  const auto ek = keys_of(ew);
  const std::size_t n = tw.size(), m = ew.size(), cols = m + 1;
  std::vector<std::uint32_t> lcs((n + 1) * cols, 0);
  const auto L = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * cols + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      L(i, j) = tk[i] == ek[j] ? L(i + 1, j + 1) + 1 : std::max(L(i + 1, j), L(i, j + 1));

  std::vector<Place> places;
  std::optional<Place> open;
  std::uint32_t other = 0;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && tk[i] == ek[j]) {
      if (open) places.push_back(std::move(*open)), open.reset();
      if (tw[i] != ew[j]) ++other;
      ++i, ++j;
    } else if (j < m && (i >= n || L(i, j + 1) >= L(i + 1, j))) {
      if (!open) open = Place{{}, {}, i, j};
      open->inserted.push_back(ew[j++]);
    } else {
      if (!open) open = Place{{}, {}, i, j};
      open->deleted.push_back(tw[i++]);
    }
  }
  if (open) places.push_back(std::move(*open));
  for (auto& p : places) {
    if (p.typed_start > 0) p.typed_before = tw[p.typed_start - 1];
    if (p.edited_start > 0) p.edited_before = ew[p.edited_start - 1];
    if (p.typed_start + p.deleted.size() < n) p.typed_after = tw[p.typed_start + p.deleted.size()];
    if (p.edited_start + p.inserted.size() < m) p.edited_after = ew[p.edited_start + p.inserted.size()];
  }
  if (places.empty()) return other > 0 ? EditDiff{Changed{{}, other}} : EditDiff{NoChange{}};

  std::size_t deleted_total = 0;
  for (const auto& p : places) {
    if (p.deleted.size() > 3 || p.inserted.size() > 4) return Rewrite{};
    deleted_total += p.deleted.size();
  }
  if (places.size() > 6 || (deleted_total >= 3 && 2 * deleted_total > n)) return Rewrite{};

  Changed result;
  for (auto& p : places) {
    merge_split(p);
    if (p.deleted.empty() || p.inserted.empty() || letters_lower_concat(p.deleted) == letters_lower_concat(p.inserted)) {
      ++other;
      continue;
    }
    if (align(p)) ++other;
    if (p.deleted.size() > 3 || p.inserted.size() > 3) return Rewrite{};
    ChangedPlace place;
    place.sentence_start = !p.typed_before || ends_sentence(*p.typed_before);
    if (p.typed_before && p.edited_before && ends_with_word_char(*p.typed_before) && ends_with_word_char(*p.edited_before) &&
        starts_with_word_char(p.deleted.front()) && starts_with_word_char(p.inserted.front()))
      place.before = WordPair{std::string(trim_to_word(*p.typed_before)), std::string(trim_to_word(*p.edited_before))};
    if (p.typed_after && p.edited_after && ends_with_word_char(p.deleted.back()) && ends_with_word_char(p.inserted.back()) &&
        starts_with_word_char(*p.typed_after) && starts_with_word_char(*p.edited_after))
      place.after = WordPair{std::string(trim_to_word(*p.typed_after)), std::string(trim_to_word(*p.edited_after))};
    place.typed = join_words(p.deleted, p.deleted.size());
    place.edited = join_words(p.inserted, p.inserted.size());
    result.places.push_back(std::move(place));
  }
  result.other_changes = other;
  return result;
}

bool is_sound_alike_edit(std::string_view typed, std::string_view edited, const dictionary::MatchOptions& options) {
  const auto tc = core_words(typed);
  const auto ec = core_words(edited);
  if (tc.empty() || ec.empty() || !options.latin_is_english) return false;
  if (!all_ascii(tc) || !all_ascii(ec)) return false;
  const std::string st = skeleton_concat(as_views(tc));
  const std::string se = skeleton_concat(as_views(ec));
  if (!st.empty() && !se.empty()) {
    const std::size_t lt = text::char_count(st), le = text::char_count(se);
    const double ratio = static_cast<double>(text::edit_distance(st, se)) / static_cast<double>(std::max(lt, le));
    if (ratio <= 0.25) return true;
    if (lt >= 5 && ratio <= 0.5 && le >= 5 && digit_code(st) == digit_code(se)) return true;
  }
  const auto kt = dictionary::sound_key(concat(tc), true, false);
  const auto ke = dictionary::sound_key(concat(ec), true, false);
  if (kt && ke) {
    if (dictionary::sound_alike_match(*kt, *ke, dictionary::standard_sound_rules).first) return true;
    if (!kt->letters.empty() && kt->letters == ke->letters) return true;
  }
  const auto unknown = [&](const std::string& c) { return dictionary::is_unknown_word(options, c); };
  if (std::all_of(tc.begin(), tc.end(), unknown)) return true;
  return std::any_of(tc.begin(), tc.end(), unknown) &&
         std::any_of(ec.begin(), ec.end(), [&](const std::string& c) { return !known(options.known_sets, c); });
}

bool is_name_edit(std::string_view typed, std::string_view edited, const dictionary::MatchOptions& options) {
  const auto tc = core_words(typed);
  const auto ec = core_words(edited);
  if (tc.empty() || tc.size() > 3 || ec.empty() || !options.latin_is_english) return false;
  if (!all_ascii(tc) || !all_ascii(ec)) return false;
  const auto is_known = [&](const std::string& c) { return known(options.known_sets, c); };
  if (tc.size() == 1) {
    if (!is_known(tc[0])) return false;
  } else if (!std::all_of(tc.begin(), tc.end(), is_known)) {
    const bool none_unknown = std::none_of(tc.begin(), tc.end(), [&](const std::string& c) { return dictionary::is_unknown_word(options, c); });
    if (!none_unknown || !pair_is_name_pair(typed, edited)) return false;
  }
  if (std::all_of(ec.begin(), ec.end(), is_known)) return false;
  std::string joined_t, joined_e;
  for (const auto& c : tc) joined_t += (joined_t.empty() ? "" : " ") + c;
  for (const auto& c : ec) joined_e += (joined_e.empty() ? "" : " ") + c;
  const std::string ft = name_form(joined_t), fe = name_form(joined_e);
  if (ft.empty() || fe.empty()) return false;
  const auto kt = name_check::name_phonetic_keys(ft);
  const auto ke = name_check::name_phonetic_keys(fe);
  if (kt.skeleton.empty() || ke.skeleton.empty() || kt.skeleton[0] != ke.skeleton[0]) return false;
  const double longer = static_cast<double>(std::max<std::size_t>({kt.key.size(), ke.key.size(), 1}));
  const double sum = static_cast<double>(name_check::byte_edit_distance(kt.skeleton, ke.skeleton) +
                                         name_check::byte_edit_distance(kt.key, ke.key));
  return sum / longer <= 0.65;
}

std::pair<std::string, std::string> widen_with_neighbour(std::string_view heard, std::string_view written,
                                                         const std::optional<WordPair>& before,
                                                         const std::optional<WordPair>& after,
                                                         std::span<const dictionary::WordSet* const> sets) {
  const std::pair<std::string, std::string> unchanged{std::string(heard), std::string(written)};
  for (auto w : dictionary::split_words(heard))
    if (!known(sets, trim_to_word(w))) return unchanged;
  const auto short_known = [&](const std::string& w) { return text::char_count(w) <= 3 && known(sets, w); };
  const auto accepted = [](const std::string& t) { return std::holds_alternative<std::string>(dictionary::clean_entry_text(t)); };
  if (after && !short_known(after->typed)) {
    std::string h = std::string(heard) + " " + after->typed, w = std::string(written) + " " + after->edited;
    if (accepted(h) && accepted(w)) return {h, w};
  }
  if (before) {
    if (short_known(before->typed)) return unchanged;
    std::string h = before->typed + " " + std::string(heard), w = before->edited + " " + std::string(written);
    if (accepted(h) && accepted(w)) return {h, w};
  }
  return unchanged;
}

std::optional<WordFixProposal> propose_word_fix(const ChangedPlace& place, const dictionary::MatchOptions& options) {
  std::pair<std::string, std::string> fix;
  if (is_sound_alike_edit(place.typed, place.edited, options)) {
    fix = widen_with_neighbour(place.typed, place.edited, place.before, place.after, options.known_sets);
  } else if (is_name_edit(place.typed, place.edited, options)) {
    fix = widen_with_neighbour(place.typed, place.edited, place.before, place.after, options.known_sets);
    if ((fix.first == place.typed && fix.second == place.edited) || !pair_is_name_pair(fix.first, fix.second))
      fix = {place.typed, place.edited};
  } else {
    return std::nullopt;
  }
  const bool sentence_start = place.sentence_start && fix.first.starts_with(place.typed);
  if (!std::holds_alternative<dictionary::ValidEntry>(dictionary::validate_entry(fix.first, fix.second, sentence_start)))
    return std::nullopt;
  return WordFixProposal{std::move(fix.first), std::move(fix.second), sentence_start};
}

std::vector<FixSaved> saved_fixes_for(std::span<const WordFixProposal> proposals, std::span<const StoredFix> stored) {
  std::vector<FixSaved> out;
  for (const auto& p : proposals) {
    const std::string heard = text::lowercase_full(p.heard);
    for (const auto& s : stored)
      if (s.written == p.written && text::lowercase_full(s.heard) == heard) {
        out.push_back(s.saved);
        break;
      }
  }
  return out;
}

}  // namespace vireth::learn
