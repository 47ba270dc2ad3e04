// The facts question: tokens, classification, the spelling correction and the engine's answer.
#include <algorithm>
#include <unicode/uchar.h>

#include <fmt/format.h>

#include "knowledge/facts/engine.h"
#include "knowledge/facts/sentences.h"
#include "knowledge/facts/word_tables.h"
#include "knowledge/pack/text_helpers.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_letter_char(char32_t c) { return c < 0x80 ? is_ascii_letter(c) : text::is_alphabetic(c); }

bool extends_fact_word(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || (c >= '0' && c <= '9');
  if (text::is_alphabetic(c)) return true;
  if (c >= 0xB2 && text::is_numeric(c)) return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool is_lower_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0x80 && text::is_lowercase(c)); }

bool only_digits(std::string_view token) {
  if (token.empty()) return false;
  for (const char32_t c : text::to_scalars(token)) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 0xB2 && text::is_numeric(c));
    if (!digit) return false;
  }
  return true;
}

std::string join_tokens(const std::vector<FactToken>& tokens, std::size_t start, std::size_t end) {
  std::string out;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start) out += ' ';
    out += tokens[i].text;
  }
  return out;
}

// Optimal string alignment distance over characters.
std::size_t osa_distance(const std::u32string& a, const std::u32string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::optional<std::string> correct_token(const FactsDb& db, const std::string& w) {
  if (!db.known_words.empty() && db.known_words.contains(w)) return std::nullopt;
  const std::u32string chars = text::to_scalars(w);
  const std::size_t n = chars.size();
  if (n < 5) return std::nullopt;
  if (!std::all_of(chars.begin(), chars.end(), is_letter_char)) return std::nullopt;
  const std::size_t allowed = n <= 7 ? 1 : 2;
  // No vocabulary word is within reach of a word longer than the longest of them by more than the
  // allowed distance; the keys of such a word (quadratic in its length) are never made.
  if (n > 32) {
    std::size_t longest = 0;
    for (const auto& v : db.vocabulary) longest = std::max(longest, text::char_count(v));
    if (n > longest + allowed) return std::nullopt;
  }
  std::vector<std::string> keys{w};
  const auto ones = single_deletions(w);
  if (n >= 8)
    for (const auto& d : ones)
      for (auto& dd : single_deletions(d)) keys.push_back(std::move(dd));
  keys.insert(keys.end(), ones.begin(), ones.end());

  struct Candidate {
    std::uint32_t position;
    std::size_t distance;
  };
  std::vector<Candidate> candidates;
  std::vector<bool> met(db.vocabulary.size(), false);
  for (const auto& key : keys) {
    const auto it = db.deletion_index.find(key);
    if (it == db.deletion_index.end()) continue;
    for (const std::uint32_t p : it->second) {
      if (p >= met.size() || met[p]) continue;
      met[p] = true;
      const std::size_t dist = osa_distance(chars, text::to_scalars(db.vocabulary[p]));
      if (dist >= 1 && dist <= allowed) candidates.push_back({p, dist});
    }
  }
  if (candidates.empty()) return std::nullopt;
  std::size_t smallest = candidates.front().distance;
  for (const auto& c : candidates) smallest = std::min(smallest, c.distance);
  std::vector<std::uint32_t> best;
  for (const auto& c : candidates)
    if (c.distance == smallest) best.push_back(c.position);
  if (best.size() == 1) return db.vocabulary[best.front()];
  std::vector<std::uint32_t> current;
  for (const auto p : best)
    if (!db.vocabulary[p].empty() && text::decode_char(db.vocabulary[p], 0).ch == chars.front()) current.push_back(p);
  if (current.empty()) current = best;
  if (current.size() == 1) return db.vocabulary[current.front()];
  std::vector<std::uint32_t> known;
  for (const auto p : current)
    if (p < db.vocabulary_known.size() && db.vocabulary_known[p]) known.push_back(p);
  if (known.size() == 1) return db.vocabulary[known.front()];
  return std::nullopt;
}

}  // namespace

std::vector<FactToken> tokenize_fact_question(std::string_view question) {
  const std::u32string chars = text::to_scalars(question);
  const bool has_lower = std::any_of(chars.begin(), chars.end(), is_lower_letter);
  std::vector<FactToken> tokens;
  std::u32string word;
  auto finish = [&] {
    if (word.empty()) return;
    std::size_t letters = 0;
    bool any_lower = false;
    for (const char32_t c : word) {
      if (!is_letter_char(c)) continue;
      ++letters;
      if (is_lower_letter(c)) any_lower = true;
    }
    const bool caps = letters > 1 && !any_lower && has_lower;
    for (auto& piece : split_pieces(norm_key(text::from_scalars(word)), ' '))
      if (!piece.empty()) tokens.push_back({std::move(piece), caps});
    word.clear();
  };
  for (const char32_t c : chars) {
    if (extends_fact_word(c)) word.push_back(c);
    else finish();
  }
  finish();
  return tokens;
}

FactQuestion classify_fact_question(FactsDb& db, const std::vector<FactToken>& tokens, std::string_view question) {
  FactQuestion q;
  q.tokens = tokens;
  const std::size_t n = tokens.size();
  std::vector<bool> taken(n, false);
  const bool known_any = !db.known_words.empty();

  // Subject windows, longest first.
  for (std::size_t len = std::min<std::size_t>(n, 9); len >= 1; --len) {
    for (std::size_t start = 0; start + len <= n; ++start) {
      const std::size_t end = start + len;
      if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(start), taken.begin() + static_cast<std::ptrdiff_t>(end),
                      [](bool t) { return t; }))
        continue;
      if (len == 1) {
        const auto& t = tokens[start];
        const std::size_t chars = text::char_count(t.text);
        const bool known = known_any && db.known_words.contains(t.text);
        const bool possible = !only_digits(t.text) &&
                              ((chars >= 3 && !known) || t.all_caps || t.text == "uk" ||
                               (t.text == "us" && start > 0 && tokens[start - 1].text == "the"));
        if (!possible) continue;
      } else {
        if (!may_begin_window(tokens[start].text) || !may_end_window(tokens[end - 1].text)) continue;
        if (known_any && std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                     tokens.begin() + static_cast<std::ptrdiff_t>(end),
                                     [&](const FactToken& t) { return db.known_words.contains(t.text); }))
          continue;
      }
      const std::string phrase = join_tokens(tokens, start, end);
      auto subjects = subjects_by_alias(db, phrase);
      if (len == 1 && text::char_count(phrase) <= 3) {
        std::erase_if(subjects, [](const FactSubject& s) { return s.kind == "city" || s.kind == "region"; });
      } else if (len >= 2 && !db.phrase_words.empty() &&
                 (db.phrase_words.contains(tokens[start].text) || db.phrase_words.contains(tokens[end - 1].text))) {
        std::erase_if(subjects, [&](const FactSubject& s) { return norm_key(s.name) != phrase; });
      }
      if (subjects.empty()) continue;
      for (std::size_t i = start; i < end; ++i) taken[i] = true;
      q.candidates.push_back({std::move(subjects), start, end});
    }
    if (len == 1) break;
  }
  std::stable_sort(q.candidates.begin(), q.candidates.end(),
                   [](const SubjectCandidate& a, const SubjectCandidate& b) { return a.start < b.start; });

  // Property phrases and containment.
  std::vector<PropertyHit> hits;
  for (const auto& phrase : db.phrases) {
    const std::size_t len = phrase.words.size();
    if (len == 0 || len > n) continue;
    for (std::size_t start = 0; start + len <= n; ++start) {
      bool match = true;
      for (std::size_t k = 0; k < len && match; ++k)
        match = !taken[start + k] && tokens[start + k].text == phrase.words[k];
      if (match) hits.push_back({phrase.property, phrase.lang, start, start + len});
    }
  }
  for (const auto& h : hits) {
    const bool inside = std::any_of(hits.begin(), hits.end(), [&](const PropertyHit& o) {
      return o.start <= h.start && h.end <= o.end && (o.end - o.start) > (h.end - h.start);
    });
    if (!inside) q.property_hits.push_back(h);
  }
  q.used = taken;
  q.filler.assign(n, false);
  for (const auto& h : q.property_hits)
    for (std::size_t i = h.start; i < h.end; ++i) q.used[i] = true;

  // Kind words.
  for (std::size_t i = 0; i < n; ++i) {
    if (q.used[i]) continue;
    for (const auto& k : kind_words()) {
      if (tokens[i].text != k.word) continue;
      q.used[i] = true;
      if (!q.kind_hint) q.kind_hint = std::string(k.kind);
      break;
    }
  }
  // Cue words of the asked properties.
  std::set<std::string> asked;
  for (const auto& h : q.property_hits) asked.insert(h.property);
  for (const auto& cues : property_cue_words()) {
    const std::string prop(cues.property);
    if (!asked.contains(prop) && !(prop == "country" && asked.contains("located_in"))) continue;
    for (std::size_t i = 0; i < n; ++i)
      if (!q.used[i] && list_has(cues.words, tokens[i].text)) q.used[i] = true;
  }
  // Lead-in phrases, most words first.
  std::vector<std::vector<std::string>> leads;
  for (const auto p : lead_in_phrases()) leads.push_back(split_pieces(p, ' '));
  std::stable_sort(leads.begin(), leads.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& lead : leads) {
    if (lead.size() > n) continue;
    for (std::size_t start = 0; start + lead.size() <= n; ++start) {
      bool match = true;
      for (std::size_t k = 0; k < lead.size() && match; ++k)
        match = (!q.used[start + k] || q.filler[start + k]) && tokens[start + k].text == lead[k];
      if (!match) continue;
      for (std::size_t k = 0; k < lead.size(); ++k) q.used[start + k] = q.filler[start + k] = true;
    }
  }
  const QuestionWordSets sets = question_word_sets();
  for (std::size_t i = 0; i < n; ++i)
    if (!q.used[i] && sets.fillers.contains(tokens[i].text)) q.used[i] = q.filler[i] = true;

  // Whether it asks.
  if (question.find('?') != std::string_view::npos || question.find("\u00BF") != std::string_view::npos) {
    q.is_question = true;
  } else {
    std::optional<bool> decided;
    for (std::size_t i = 0; i < n && !decided; ++i) {
      const auto& w = tokens[i].text;
      if (!sets.question_words.contains(w) || !q.used[i]) continue;
      if ((w == "tell" || w == "know") && !q.filler[i]) continue;
      decided = true;
    }
    if (decided) {
      q.is_question = true;
    } else {
      q.is_question = std::any_of(q.property_hits.begin(), q.property_hits.end(), [&](const PropertyHit& h) {
        for (std::size_t i = h.start; i < h.end; ++i)
          if (sets.question_words.contains(tokens[i].text)) return true;
        return false;
      });
    }
  }

  // The answer's language.
  std::size_t english = 0;
  for (const auto& t : tokens)
    if (list_has(english_question_words(), t.text)) ++english;
  std::size_t best_score = english == 0 ? 1 : 2 * english;
  std::string best = "en";
  for (const auto& lw : language_question_words()) {
    std::size_t score = 0;
    for (const auto& t : tokens)
      if (list_has(lw.words, t.text)) score += list_has(strong_question_words(), t.text) ? 3 : 1;
    for (const auto& h : q.property_hits) {
      if (h.lang != lw.lang) continue;
      const bool english_twin = std::any_of(q.property_hits.begin(), q.property_hits.end(), [&](const PropertyHit& o) {
        return o.lang == "en" && o.start == h.start && o.end == h.end;
      });
      if (!english_twin) score += 3;
    }
    if (score > best_score) {
      best_score = score;
      best = std::string(lw.lang);
    }
  }
  q.lang = best;
  return q;
}

FactQuestion parse_question(FactsDb& db, std::string_view question) {
  auto tokens = tokenize_fact_question(question);
  FactQuestion q = classify_fact_question(db, tokens, question);
  if (tokens.empty()) return q;
  bool corrected = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (q.used[i]) continue;
    if (auto word = correct_token(db, tokens[i].text)) {
      tokens[i].text = std::move(*word);
      corrected = true;
    }
  }
  if (!corrected) return q;
  return classify_fact_question(db, tokens, question);
}

std::optional<std::string> facts_engine_answer(FactsDb& db, std::string_view question,
                                               const std::optional<std::string>& region) {
  // Neither the classification nor the correction changes the number of tokens: a question of more
  // than 25 words is refused before either runs.
  if (const std::size_t words = tokenize_fact_question(question).size(); words == 0 || words > 25) return std::nullopt;
  const FactQuestion q = parse_question(db, question);
  if (q.tokens.empty() || q.tokens.size() > 25) return std::nullopt;
  if (!std::all_of(q.used.begin(), q.used.end(), [](bool u) { return u; })) return std::nullopt;
  if (!q.is_question) {
    const QuestionWordSets sets = question_word_sets();
    for (std::size_t i = 0; i < q.tokens.size(); ++i)
      if (q.filler[i] && !sets.name_skip.contains(q.tokens[i].text)) return std::nullopt;
  }
  const auto r = resolve_fact_query(db, q, region, false);
  if (!r) return std::nullopt;
  if (r->property == "holder" && !q.is_question) return std::nullopt;
  auto s = render_fact_sentence(db, r->subject, r->property, q.lang);
  if (!s && q.lang != "en") s = render_fact_sentence(db, r->subject, r->property, "en");
  if (!s) return std::nullopt;
  return s->text;
}

std::optional<std::string> facts_answer_text(FactsDb& db, std::string_view question,
                                             const std::optional<std::string>& region) {
  const auto sentence = facts_engine_answer(db, question, region);
  if (!sentence) return std::nullopt;
  std::string fresh = "Updated " + built_date_text(db.built);
  if (!fresh.ends_with('.')) fresh += '.';
  return std::string(text::trim_white_space(*sentence)) + "\n\n" + fresh;
}

}  // namespace vireth::knowledge
