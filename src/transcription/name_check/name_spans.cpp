// Part and join matches of listed names in decoded words.
#include "transcription/name_check/name_spans.h"

#include <algorithm>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::name_check {
namespace {

constexpr std::size_t kMaxNameWords = 4;
constexpr std::size_t kMaxJoinRun = 3;
constexpr std::size_t kMaxJoins = 6;

bool has_ascii_digit(std::string_view s) { return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

bool has_white_space(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto [ch, len] = text::decode_char(s, pos);
    if (text::is_white_space(ch)) return true;
    pos += len;
  }
  return false;
}

bool overlaps(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) { return a0 <= b1 && b0 <= a1; }

}  // namespace

std::vector<std::vector<std::size_t>> name_splits(const NameEntry& entry, int mode, std::size_t missed) {
  const std::size_t p = entry.parts.size();
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t mask = 0; mask < (std::size_t{1} << p); ++mask) {
    std::vector<std::size_t> split;
    bool ok = true;
    std::size_t total = 0;
    for (std::size_t i = 0; i < p; ++i) {
      const std::size_t n = (mask >> i) & 1 ? 2 : 1;
      if (n == 2 && !entry.parts[i].hyphenated && !(mode == 1 && i == missed)) ok = false;
      split.push_back(n);
      total += n;
    }
    if (ok && total <= kMaxNameWords) out.push_back(std::move(split));
  }
  return out;
}

std::optional<NameAt> match_name_at(std::span<const HeardWord> words, std::span<const std::string> keys, const NameEntry& entry,
                                    std::span<const std::size_t> split, std::size_t start, int mode, std::size_t missed) {
  std::size_t total = 0;
  for (std::size_t n : split) total += n;
  if (start + total > words.size() || total == 0) return std::nullopt;
  NameAt at;
  std::size_t c = start;
  for (std::size_t i = 0; i < split.size(); ++i) {
    const std::size_t n = split[i];
    for (std::size_t k = c; k < c + n; ++k)
      if (keys[k].empty()) return std::nullopt;
    if (mode == 1 && i == missed) {
      at.missed_first = c;
      at.missed_end = c + n;
    } else if ((n == 1 ? keys[c] : keys[c] + keys[c + 1]) != entry.parts[i].letters) {
      return std::nullopt;
    }
    c += n;
  }
  for (std::size_t k = start; k + 1 < start + total; ++k)
    if (!words[k].suffix.empty()) return std::nullopt;
  at.last_word = start + total - 1;
  return at;
}

std::vector<std::string> part_keys(std::span<const HeardWord> words) {
  std::vector<std::string> keys;
  for (const auto& w : words) keys.push_back(has_ascii_digit(w.core) ? std::string() : name_letters(w.core));
  return keys;
}

std::vector<std::string> join_keys(std::span<const HeardWord> words) {
  std::vector<std::string> keys;
  for (const auto& w : words) keys.push_back(has_ascii_digit(w.core) || !is_known_word(w.whole) ? std::string() : name_letters(w.core));
  return keys;
}

std::vector<PartMatch> find_part_matches(std::span<const HeardWord> words, std::span<const std::string> keys, const NameList& names,
                                         float limit) {
  std::vector<PartMatch> out;
  if (words.size() < 2 || !(limit > 0)) return out;
  for (std::size_t e = 0; e < names.entries.size(); ++e) {
    const NameEntry& entry = names.entries[e];
    if (entry.parts.size() != 2 && entry.parts.size() != 3) continue;
    std::vector<std::pair<std::size_t, std::size_t>> exact;
    for (const auto& split : name_splits(entry, 0, 0)) {
      std::size_t total = 0;
      for (std::size_t n : split) total += n;
      for (std::size_t s = 0; s + total <= words.size(); ++s)
        if (const auto m = match_name_at(words, keys, entry, split, s, 0, 0)) exact.emplace_back(s, m->last_word);
    }
    for (std::size_t k = 0; k < entry.parts.size(); ++k) {
      for (const auto& split : name_splits(entry, 1, k)) {
        std::size_t total = 0;
        for (std::size_t n : split) total += n;
        for (std::size_t s = 0; s + total <= words.size(); ++s) {
          const auto m = match_name_at(words, keys, entry, split, s, 1, k);
          if (!m) continue;
          std::string heard;
          bool names_part = false;
          for (std::size_t x = m->missed_first; x < m->missed_end; ++x) {
            heard += keys[x];
            for (const auto& part : entry.parts) names_part = names_part || keys[x] == part.letters;
          }
          if (names_part || heard == entry.parts[k].letters) continue;
          if (phonetic_ratio(name_phonetic_keys(heard), {entry.parts[k].skeleton, entry.parts[k].classes}) > limit) continue;
          if (std::any_of(exact.begin(), exact.end(), [&](const auto& x) { return overlaps(s, m->last_word, x.first, x.second); })) continue;
          const PartMatch pm{s, m->last_word, m->missed_first, m->missed_end, e, k};
          if (std::any_of(out.begin(), out.end(), [&](const PartMatch& o) {
                return o.first_word == pm.first_word && o.last_word == pm.last_word && o.entry == pm.entry;
              }))
            continue;
          out.push_back(pm);
        }
      }
    }
  }
  return out;
}

std::vector<JoinMatch> find_join_matches(std::span<const HeardWord> words, std::span<const std::string> keys, const NameList& names,
                                         std::span<const PartMatch> parts) {
  std::vector<JoinMatch> candidates;
  if (words.empty() || names.split_forms.empty()) return {};
  std::vector<std::size_t> flagged;
  for (std::size_t e = 0; e < names.entries.size(); ++e)
    if (names.entries[e].has_split_forms) flagged.push_back(e);
  for (std::size_t s = 0; s < words.size(); ++s) {
    for (std::size_t n = 1; n <= kMaxJoinRun; ++n) {
      const std::size_t last = s + n - 1;
      if (last >= words.size() || keys[last].empty() || (n >= 2 && !words[last - 1].suffix.empty())) break;
      if (std::any_of(parts.begin(), parts.end(), [&](const PartMatch& p) { return overlaps(s, last, p.first_word, p.last_word); })) break;
      std::optional<JoinMatch> candidate;
      for (const auto& form : names.split_forms)
        if (form.keys.size() == n && std::equal(form.keys.begin(), form.keys.end(), keys.begin() + static_cast<std::ptrdiff_t>(s))) {
          candidate = JoinMatch{s, last, form.entry, 0.0f, JoinKind::Exact};
          break;
        }
      if (!candidate) {
        std::string joined;
        for (std::size_t x = s; x <= last; ++x) joined += keys[x];
        const PhoneticKeys jk = name_phonetic_keys(joined);
        for (std::size_t e : flagged) {
          const NameEntry& entry = names.entries[e];
          if (name_letters(entry.text) == joined || jk.skeleton.empty() || entry.skeleton.empty() || jk.skeleton[0] != entry.skeleton[0]) continue;
          const float d = phonetic_ratio(jk, {entry.skeleton, entry.key});
          if (d <= kJoinLimit && (!candidate || d < candidate->distance)) candidate = JoinMatch{s, last, e, d, JoinKind::Fuzzy};
        }
      }
      if (!candidate) continue;
      bool present = false;
      for (std::size_t e : flagged) {
        std::vector<std::string> name_keys;
        for (const auto w : text::shape::split_words(names.entries[e].text)) name_keys.push_back(name_letters(w));
        const std::size_t m = name_keys.size();
        if (m == 0) continue;
        for (std::size_t y = s >= m - 1 ? s - (m - 1) : 0; y <= last && y + m <= words.size() && !present; ++y) {
          bool all = true;
          for (std::size_t q = 0; q < m && all; ++q) all = name_letters(words[y + q].core) == name_keys[q];
          present = all;
        }
      }
      if (!present) candidates.push_back(*candidate);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const JoinMatch& a, const JoinMatch& b) {
    if (a.kind != b.kind) return a.kind == JoinKind::Exact;
    if (a.distance != b.distance) return a.distance < b.distance;
    return (a.last_word - a.first_word) > (b.last_word - b.first_word);
  });
  std::vector<JoinMatch> kept;
  for (const auto& c : candidates) {
    if (kept.size() == kMaxJoins) break;
    if (std::none_of(kept.begin(), kept.end(), [&](const JoinMatch& k) { return overlaps(c.first_word, c.last_word, k.first_word, k.last_word); }))
      kept.push_back(c);
  }
  return kept;
}

std::vector<std::pair<std::size_t, float>> nearby_names(const NameList& names, const PartMatch& match, const PhoneticKeys& heard) {
  std::vector<std::pair<std::size_t, float>> out;
  const NameEntry& own = names.entries[match.entry];
  const std::string missed = match.missed_part < own.parts.size() ? own.parts[match.missed_part].letters : std::string();
  for (std::size_t i = 0; i < names.entries.size(); ++i) {
    const NameEntry& e = names.entries[i];
    if (i == match.entry || has_white_space(e.text) || name_letters(e.text) == missed) continue;
    out.emplace_back(i, phonetic_ratio(heard, {e.skeleton, e.key}));
  }
  return out;
}

void append_letters_key(std::string& buffer, std::span<const HeardWord> words, std::size_t index) {
  if (index < words.size()) buffer += name_letters(words[index].core);
}

}  // namespace vireth::name_check
