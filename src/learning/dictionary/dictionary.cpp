// The dictionary's matcher: the index build and the transcript pass (see dictionary.h).
#include "learning/dictionary/dictionary.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "text/utf8_chars.h"

namespace vireth::dictionary {
namespace {

struct Token {
  std::string folded;
  std::string_view lead, core, trail;
  std::size_t start = 0, end = 0;
  std::size_t core_start() const { return start + lead.size(); }
  std::size_t core_end() const { return core_start() + core.size(); }
};

std::vector<Token> split_dictionary_tokens(std::string_view text) {
  std::vector<Token> tokens;
  for (const auto piece : split_words(text)) {
    Token t;
    t.start = static_cast<std::size_t>(piece.data() - text.data());
    t.end = t.start + piece.size();
    t.core = trim_to_word(piece);
    if (t.core.empty()) {
      t.lead = piece;
    } else {
      const auto at = static_cast<std::size_t>(t.core.data() - piece.data());
      t.lead = piece.substr(0, at);
      t.trail = piece.substr(at + t.core.size());
      t.folded = fold_dictionary_text(t.core);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::size_t chars_in(std::string_view s) { return text::to_scalars(s).size(); }

// The last `n` characters of `s`.
std::string_view last_chars(std::string_view s, std::size_t n) {
  std::size_t at = s.size();
  for (std::size_t i = 0; i < n && at > 0; ++i) at = text::previous_char_start(s, at);
  return s.substr(at);
}

struct KeyVariant {
  std::string key;
  std::string_view suffix;
};

std::vector<KeyVariant> token_key_variants(const Token& t) {
  std::vector<KeyVariant> out{{t.folded, {}}};
  if (const auto stem = possessive_stem(t.folded)) out.push_back({std::string(*stem), last_chars(t.core, 2)});
  if (t.folded.ends_with('s') && chars_in(t.folded) - 1 >= 2)
    out.push_back({t.folded.substr(0, t.folded.size() - 1), last_chars(t.core, 1)});
  return out;
}

bool is_upper(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

std::string apply_heard_case(const std::string& written, std::string_view heard_core) {
  const auto w = text::to_scalars(written);
  if (std::any_of(w.begin() + (w.empty() ? 0 : 1), w.end(), is_upper)) return written;
  std::size_t letters = 0, upper = 0;
  std::optional<char32_t> first_letter;
  for (const char32_t c : text::to_scalars(heard_core)) {
    if (!text::is_alphabetic(c)) continue;
    if (!first_letter) first_letter = c;
    ++letters;
    if (is_upper(c)) ++upper;
  }
  if (letters >= 2 && upper == letters) return text::uppercase_full(written);
  if (first_letter && is_upper(*first_letter) && !w.empty()) {
    const auto first_len = text::decode_char(written, 0).len;
    return text::uppercase_char(w[0]) + written.substr(first_len);
  }
  return written;
}

bool language_applies(const std::optional<std::string>& entry, const MatchOptions& options) {
  if (!entry || !options.language) return true;
  const auto code = normalize_language(*entry);
  return !code || *code == *options.language;
}

// The punctuation rule of a run of tokens: only before the first and after the last.
bool run_is_clean(const std::vector<Token>& tokens, std::size_t i, std::size_t k) {
  if (k <= 1) return true;
  if (!tokens[i].trail.empty()) return false;
  for (std::size_t j = i + 1; j < i + k; ++j) {
    if (tokens[j].core.empty() || !tokens[j].lead.empty()) return false;
    if (j + 1 < i + k && !tokens[j].trail.empty()) return false;
  }
  return true;
}

std::string_view heard_span(std::string_view text, const std::vector<Token>& tokens, std::size_t i, std::size_t j) {
  return text.substr(tokens[i].core_start(), tokens[j].core_end() - tokens[i].core_start());
}

struct Match {
  std::size_t last;  // last token covered
  std::string replacement;
  std::int64_t entry_id;
  bool fuzzy;
  bool reported;
};

std::optional<Match> exact_match(const DictionaryIndex& index, const std::vector<Token>& tokens, std::size_t i,
                                 const MatchOptions& options) {
  for (const auto& variant : token_key_variants(tokens[i])) {
    const auto found = index.pair_candidates.find(variant.key);
    if (found == index.pair_candidates.end()) continue;
    for (const auto& c : found->second) {
      const std::size_t k = c.heard_words.size();
      if (i + k > tokens.size() || !run_is_clean(tokens, i, k) || !language_applies(c.language, options)) continue;
      bool inner = true;
      if (k > 1) {
        // The first word matches by its whole fold; only the last may carry a suffix.
        inner = tokens[i].folded == c.heard_words[0];
        for (std::size_t w = 1; w + 1 < k && inner; ++w) inner = tokens[i + w].folded == c.heard_words[w];
      }
      if (!inner) continue;
      std::optional<std::string_view> suffix;
      if (k == 1) {
        suffix = variant.suffix;
      } else {
        for (const auto& last : token_key_variants(tokens[i + k - 1])) {
          if (last.key == c.heard_words[k - 1]) {
            suffix = last.suffix;
            break;
          }
        }
      }
      if (!suffix) continue;
      return Match{i + k - 1, apply_heard_case(c.right, tokens[i].core) + std::string(*suffix), c.entry_id, false, true};
    }
  }
  return std::nullopt;
}

// False only when sound_alike_match must refuse: equal letters imply equal filters; equal code
// keys have equal hashes; a near key lacks one code letter, which its sums tell.
bool could_match(const SoundFilter& heard, const SoundFilter& target, const SoundAlikeRules& rules) {
  if (heard.initial_vowel != target.initial_vowel) return false;
  if (heard.code_length == target.code_length) return heard.code_hash == target.code_hash;
  const bool heard_longer = heard.code_length == target.code_length + 1;
  if (!heard_longer && target.code_length != heard.code_length + 1) return false;
  const auto& longer = heard_longer ? heard : target;
  const auto& shorter = heard_longer ? target : heard;
  const auto dropped = static_cast<char>(longer.code_sum - shorter.code_sum);
  if (longer.code_sum - shorter.code_sum > 127) return false;
  if (rules.any_dropped_letter || dropped == longer.last_code) return true;
  return rules.dropped_lmnr && (dropped == 'L' || dropped == 'M' || dropped == 'N' || dropped == 'R');
}

// Whether each token's core is an unknown word, worked out once per token when first asked.
class UnknownWords {
 public:
  UnknownWords(const std::vector<Token>& tokens, const MatchOptions& options)
      : tokens_(tokens), options_(options), state_(tokens.size(), 0) {}
  bool operator()(std::size_t j) {
    if (state_[j] == 0) state_[j] = is_unknown_word(options_, tokens_[j].core) ? 1 : 2;
    return state_[j] == 1;
  }

 private:
  const std::vector<Token>& tokens_;
  const MatchOptions& options_;
  std::vector<std::uint8_t> state_;
};

std::optional<Match> sound_match(const DictionaryIndex& index, const std::vector<Token>& tokens,
                                 std::size_t i, const MatchOptions& options, UnknownWords& unknown_at) {
  for (std::size_t length = 3; length >= 1; --length) {
    if (i + length > tokens.size() || tokens[i].core.empty() || !run_is_clean(tokens, i, length)) continue;
    bool unknown = true;
    for (std::size_t j = i; j < i + length && unknown; ++j) unknown = unknown_at(j);
    if (!unknown) continue;
    std::vector<std::string_view> cores;
    for (std::size_t j = i; j < i + length; ++j) cores.push_back(tokens[j].core);
    std::string_view suffix;
    if (possessive_stem(tokens[i + length - 1].folded)) {
      suffix = last_chars(cores.back(), 2);
      cores.back().remove_suffix(suffix.size());
    }
    std::string joined, spaced;
    for (const auto c : cores) {
      joined += c;
      if (!spaced.empty()) spaced.push_back(' ');
      spaced += c;
    }
    const auto key = sound_key(joined, index.sound_rules.merge_voicing, index.sound_rules.ch_sh_as_s);
    if (!key) continue;
    const auto bucket = index.target_buckets.find(key->syllables);
    if (bucket == index.target_buckets.end()) continue;
    const auto heard = fold_dictionary_text(spaced);
    const auto heard_filter = sound_filter(*key);
    const SoundTarget* best = nullptr;
    std::uint32_t best_distance = 0;
    bool tie = false;
    for (const auto t : bucket->second) {
      const auto& target = index.sound_targets[t];
      if (options.language && !language_applies(target.language, options)) continue;
      if (!could_match(heard_filter, index.sound_filters[t], index.sound_rules)) continue;
      if (target.never.contains(heard)) continue;
      const auto [matches, distance] = sound_alike_match(*key, target.sound, index.sound_rules);
      if (!matches) continue;
      if (!best || distance < best_distance) {
        best = &target;
        best_distance = distance;
        tie = false;
      } else if (distance == best_distance) {
        tie = true;
      }
    }
    if (best && !tie) {
      return Match{i + length - 1, apply_heard_case(best->right, tokens[i].core) + std::string(suffix), best->entry_id, true, true};
    }
  }
  return std::nullopt;
}

std::vector<std::string> pair_heard_words(const std::string& wrong) {
  std::vector<std::string> out;
  for (const auto w : split_words(wrong)) out.push_back(fold_dictionary_text(w));
  return out;
}

bool has_space(std::string_view s) {
  for (const char32_t c : text::to_scalars(s)) {
    if (is_dictionary_space(c)) return true;
  }
  return false;
}

}  // namespace

SoundFilter sound_filter(const SoundKey& key) {
  SoundFilter f;
  f.code_hash = std::hash<std::string>{}(key.code_key);
  for (const char c : key.code_key) f.code_sum += static_cast<unsigned char>(c);
  f.code_length = static_cast<std::uint32_t>(key.code_key.size());
  f.initial_vowel = key.initial_vowel ? *key.initial_vowel : -1;
  f.last_code = key.code_key.empty() ? 0 : key.code_key.back();
  return f;
}

std::string_view source_text(EntrySource source) {
  switch (source) {
    case EntrySource::fix: return "fix";
    case EntrySource::added: return "added";
    case EntrySource::learned: return "learned";
    case EntrySource::migrated: return "migrated";
  }
  return "added";
}

std::optional<EntrySource> source_from_text(std::string_view text) {
  for (const auto s : {EntrySource::fix, EntrySource::added, EntrySource::learned, EntrySource::migrated}) {
    if (source_text(s) == text) return s;
  }
  return std::nullopt;
}

std::vector<std::string> entry_forms(const DictionaryEntry& entry) {
  if (entry.wrong && all_words_known(entry.right)) return {};
  const auto words = split_words(entry.right);
  std::vector<std::string> forms;
  if (words.size() < 4) forms.push_back(entry.right);
  if (words.size() >= 2) {
    for (const auto w : words) {
      const auto core = trim_to_word(w);
      if (!core.empty() && !is_common_word(core)) forms.emplace_back(core);
    }
  }
  return forms;
}

std::map<std::string, std::string> build_canonical_capitals(const std::vector<DictionaryEntry>& entries) {
  std::map<std::string, std::string> recorded;
  std::set<std::string> seen_lower;
  for (const auto& entry : entries) {
    for (const auto& form : entry_forms(entry)) {
      if (has_space(form)) continue;
      auto lower = text::lowercase_full(form);
      if (is_common_word(lower)) continue;
      if (form != lower) {
        if (is_upper(text::decode_char(form, 0).ch)) recorded.try_emplace(lower, form);
      } else {
        seen_lower.insert(std::move(lower));
      }
    }
  }
  std::erase_if(recorded, [&](const auto& kv) { return !seen_lower.contains(kv.first); });
  return recorded;
}

std::vector<DictionaryEntry> respell_entries(const std::vector<DictionaryEntry>& entries) {
  const auto capitals = build_canonical_capitals(entries);
  auto out = entries;
  if (capitals.empty()) return out;
  for (auto& entry : out) {
    std::string rebuilt;
    std::size_t from = 0;
    while (true) {
      const auto space = entry.right.find(' ', from);
      std::string piece = entry.right.substr(from, space == std::string::npos ? std::string::npos : space - from);
      const std::string core(trim_to_word(piece));
      if (const auto it = capitals.find(core); it != capitals.end()) piece.replace(piece.find(core), core.size(), it->second);
      if (from > 0) rebuilt.push_back(' ');
      rebuilt += piece;
      if (space == std::string::npos) break;
      from = space + 1;
    }
    entry.right = std::move(rebuilt);
  }
  return out;
}

DictionaryIndex build_dictionary_index(const std::vector<DictionaryEntry>& original,
                                       const std::vector<std::pair<std::int64_t, std::string>>& never) {
  DictionaryIndex index;
  for (auto& [lower, form] : build_canonical_capitals(original)) index.canonical_capitals.emplace(lower, form);
  const auto entries = respell_entries(original);
  std::unordered_map<std::string, std::size_t> by_letters;  // the first target of each letters form
  const auto add_targets = [&](const DictionaryEntry& entry) {
    std::set<std::string> nevers;
    for (const auto& [id, heard] : never) {
      if (id == entry.id) nevers.insert(fold_dictionary_text(heard));
    }
    for (const auto& form : entry_forms(entry)) {
      std::string compact;
      for (const auto w : split_words(form)) compact += w;
      auto key = sound_key(compact, true, false);
      if (!key || key->letter_count < 5) continue;
      const auto [same, added] = by_letters.try_emplace(key->letters, index.sound_targets.size());
      if (!added) {
        index.sound_targets[same->second].never.insert(nevers.begin(), nevers.end());
        continue;
      }
      index.sound_targets.push_back({form, std::move(*key), entry.language, nevers, entry.id});
    }
  };
  for (const auto& entry : entries) {
    if (!entry.wrong) add_targets(entry);
  }
  for (const auto& entry : entries) {
    if (!entry.wrong) continue;
    auto words = pair_heard_words(*entry.wrong);
    if (!words.empty()) {
      PairCandidate candidate{std::move(words), entry.right, entry.language, entry.id};
      if (heard_is_everyday(entry.wrong, entry.right)) {
        index.editor_only_pairs.push_back(std::move(candidate));
      } else {
        auto& list = index.pair_candidates[candidate.heard_words[0]];
        list.push_back(std::move(candidate));
      }
    }
    add_targets(entry);
  }
  for (std::size_t t = 0; t < index.sound_targets.size(); ++t) {
    index.target_buckets[index.sound_targets[t].sound.syllables].push_back(t);
    index.sound_filters.push_back(sound_filter(index.sound_targets[t].sound));
  }
  index.entry_count = original.size();
  return index;
}

DictionaryResult apply_dictionary(const DictionaryIndex& index, std::string_view text, const MatchOptions& options,
                                  bool exact_only) {
  DictionaryResult result;
  if (text.empty() || index.entry_count == 0) {
    result.text = std::string(text);
    return result;
  }
  const auto tokens = split_dictionary_tokens(text);
  const bool sound = !exact_only && options.latin_is_english && !index.sound_targets.empty();
  UnknownWords unknown_at(tokens, options);
  result.text.reserve(text.size() + 16);
  std::size_t last = 0;
  for (std::size_t i = 0; i < tokens.size();) {
    const auto& t = tokens[i];
    std::optional<Match> match;
    if (!t.core.empty()) {
      match = exact_match(index, tokens, i, options);
      if (!match && sound) match = sound_match(index, tokens, i, options, unknown_at);
      if (!match && t.core == t.folded) {
        if (const auto it = index.canonical_capitals.find(t.folded); it != index.canonical_capitals.end())
          match = Match{i, it->second, 0, false, false};
      }
    }
    if (!match) {
      ++i;
      continue;
    }
    const auto& end = tokens[match->last];
    result.text.append(text.substr(last, t.start - last));
    result.text.append(t.lead);
    result.text.append(match->replacement);
    result.text.append(end.trail);
    last = end.end;
    const auto heard = heard_span(text, tokens, i, match->last);
    if (match->reported && match->replacement != heard)
      result.changes.push_back({match->entry_id, std::string(heard), match->replacement, match->fuzzy});
    i = match->last + 1;
  }
  result.text.append(text.substr(last));
  return result;
}

std::size_t count_word_run(std::string_view haystack, std::string_view needle) {
  const auto cores = [](std::string_view s) {
    std::vector<std::string_view> out;
    for (const auto w : split_words(s)) {
      if (const auto c = trim_to_word(w); !c.empty()) out.push_back(c);
    }
    return out;
  };
  const auto hay = cores(haystack);
  const auto need = cores(needle);
  if (need.empty() || need.size() > hay.size()) return 0;
  std::size_t count = 0;
  for (std::size_t p = 0; p + need.size() <= hay.size(); ++p) {
    if (std::equal(need.begin(), need.end(), hay.begin() + static_cast<std::ptrdiff_t>(p))) ++count;
  }
  return count;
}

}  // namespace vireth::dictionary
