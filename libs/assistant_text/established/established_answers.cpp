// The content words of a text, the ranking of the rows against a question, the choice of a
// clear best answer, and the table parser.
#include "assistant_text/established/established_answers.h"

#include <algorithm>
#include <cstdint>

#include "text/char_classes.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::established {
namespace {

constexpr std::string_view kEstStopWords[] = {
    "a", "an", "the", "i", "me", "my", "we", "our", "you", "your", "it", "its", "is", "are", "was", "were", "be",
    "been", "do", "does", "did", "can", "could", "should", "would", "will", "shall", "may", "might", "must", "to",
    "of", "in", "on", "at", "for", "from", "by", "with", "about", "and", "or", "but", "if", "when", "while", "so",
    "than", "then", "that", "this", "these", "those", "there", "what", "which", "who", "why", "how", "where",
    "really", "true", "just", "also", "very", "too", "any", "some", "all", "every", "always", "ever", "never",
    "not", "no", "yes", "get", "got", "need", "have", "has", "had", "make", "makes", "there's", "okay", "ok",
    "much", "many", "more", "most", "lot", "lots", "still", "after", "before", "into", "out", "up", "down", "over",
    "off", "like", "else", "whether", "u", "pls", "one", "even", "anything", "something", "someone", "actually",
    "mean", "said", "say", "says", "tell"
};
constexpr std::string_view kEstGenericWords[] = {
    "save", "off", "turn", "use", "us", "using", "full", "good", "bad", "safe", "safer", "need", "give", "giv",
    "cause", "caus", "what", "best", "better", "worse", "way", "work", "right", "wrong", "normal", "fine", "help",
    "long", "time", "day", "night", "put", "keep", "leav", "let", "stop", "start", "often", "every", "phone",
    "thing", "uses", "damag", "damage", "hurt", "harm", "harmful", "dangerous", "danger", "ruin", "kill", "affect",
    "make", "worth", "healthy", "healthier", "true", "myth", "ok", "okay", "isnt", "came", "come", "get", "go",
    "ever", "really", "lot", "much"
};
constexpr std::string_view kEstCommonTopicWords[] = {
    "car", "eat", "kid", "food", "baby", "body", "home", "charg", "water", "child", "money", "house", "charge",
    "health", "laptop", "battery", "batteri", "charger", "children", "computer"
};

constexpr std::size_t kEstMaxQuestionWords = 60;
constexpr std::string_view kEstDefaultColumns[] = {"id",       "category", "domain",  "match",
                                                   "question", "answer",   "sources", "checked"};

template <std::size_t N>
bool est_listed(const std::string_view (&list)[N], std::string_view word) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

std::string stem_word(std::string_view w) {
  if (w.size() >= 7 && w.ends_with("ing")) return std::string(w.substr(0, w.size() - 3));
  if (w.size() >= 6 && (w.ends_with("ed") || w.ends_with("es"))) return std::string(w.substr(0, w.size() - 2));
  if (w.size() >= 5 && w.ends_with('s')) return std::string(w.substr(0, w.size() - 1));
  return std::string(w);
}

std::string replace_wifi(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("wi-fi") || rest.starts_with("Wi-Fi")) {
      out += "wifi";
      at += 5;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::string upper_code(std::string_view code) {
  std::string out(code);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool mentions_folded(std::string_view folded, std::string_view phrase) { return fold::mentions_word(folded, phrase); }

}  // namespace

ContentWords content_words(std::string_view text) {
  ContentWords out;
  const std::string folded = fold::fold_for_match(replace_wifi(text));
  for (std::string_view word : shape::split_words(folded)) {
    if (word.size() < 2 || est_listed(kEstStopWords, word)) continue;
    while (word.starts_with('\'')) word.remove_prefix(1);
    while (word.ends_with('\'')) word.remove_suffix(1);
    if (word.empty()) continue;
    out.insert(stem_word(word));
  }
  return out;
}

float phrasing_similarity(std::span<const ContentWords> phrasing_words, std::string_view question) {
  const ContentWords q = content_words(question);
  if (q.empty() || phrasing_words.empty()) return 0.0f;
  std::size_t best = 0;
  for (const ContentWords& p : phrasing_words) best = std::max(best, humour::shared_word_count(q, p));
  return static_cast<float>(best) / static_cast<float>(q.size());
}

std::vector<AnswerCandidate> rank_established_answers(std::span<const EstablishedAnswer> rows,
                                                      std::string_view question,
                                                      const std::optional<std::string>& region) {
  const std::string folded = fold::fold_for_match(question);
  if (shape::split_words(folded).size() > kEstMaxQuestionWords) return {};
  const ContentWords q = content_words(question);
  struct Scored {
    AnswerCandidate candidate;
    std::int64_t score;
    std::size_t keyword_length;
  };
  std::vector<Scored> scored;
  for (const EstablishedAnswer& row : rows) {
    if (std::any_of(row.exclude_phrases.begin(), row.exclude_phrases.end(),
                    [&](const std::string& p) { return mentions_folded(folded, p); }))
      continue;
    if (!row.region.empty()) {
      if (!region) continue;
      if (std::none_of(row.region.begin(), row.region.end(),
                       [&](const std::string& code) { return ascii_iequals(code, *region); }))
        continue;
    }
    bool all_groups = true;
    std::size_t keyword_length = 0;
    for (const auto& group : row.keyword_groups) {
      std::size_t longest = 0;
      bool mentioned = false;
      for (const std::string& member : group) {
        if (!mentions_folded(folded, member)) continue;
        mentioned = true;
        longest = std::max(longest, member.size());
      }
      if (!mentioned) {
        all_groups = false;
        break;
      }
      keyword_length += longest;
    }
    if (!all_groups) continue;
    const auto groups = static_cast<std::int64_t>(row.keyword_groups.size());
    bool strong = false;
    std::size_t best = 0;
    for (std::size_t k = 0; k < row.phrasing_words.size(); ++k) {
      const ContentWords& p = row.phrasing_words[k];
      std::size_t n = 0;
      bool specific = false;
      for (const std::string& w : q.size() <= p.size() ? q : p) {
        if (!(q.size() <= p.size() ? p : q).contains(w)) continue;
        ++n;
        specific = specific || (!est_listed(kEstGenericWords, w) && !est_listed(kEstCommonTopicWords, w));
      }
      const std::size_t yardstick = k == 0 ? std::max<std::size_t>(1, std::min(p.size(), q.size()))
                                           : std::max<std::size_t>(1, q.size());
      strong = strong || (n >= 2 && 3 * n >= yardstick && specific);
      best = std::max(best, n);
    }
    const auto base = static_cast<std::int64_t>(best) + 100 * groups;
    if (strong) {
      scored.push_back({{row, false}, base + 10000, keyword_length});
    } else if (!row.topic_words.empty()) {
      const auto topical = std::count_if(q.begin(), q.end(), [&](const std::string& w) {
        return row.topic_words.contains(w) && !est_listed(kEstGenericWords, w);
      });
      if (topical >= 2) scored.push_back({{row, true}, base, keyword_length});
    }
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.keyword_length > b.keyword_length;
  });
  std::vector<AnswerCandidate> out;
  for (const Scored& s : scored) out.push_back(s.candidate);
  return out;
}

const EstablishedAnswer* best_established_answer(std::span<const EstablishedAnswer> rows, std::string_view question,
                                                 const std::optional<std::string>& region) {
  const auto candidates = rank_established_answers(rows, question, region);
  if (candidates.empty() || candidates.front().weak) return nullptr;
  const EstablishedAnswer& first = candidates.front().row;
  if (candidates.size() == 1) return &first;
  const float s1 = phrasing_similarity(first.phrasing_words, question);
  const float s2 = phrasing_similarity(candidates[1].row.get().phrasing_words, question);
  const float margin = s2 + 0.15f;
  if (s1 >= 0.8f && s1 >= margin) return &first;
  return nullptr;
}

std::vector<std::string> folded_bar_pieces(std::string_view value) {
  std::vector<std::string> out;
  for (std::string_view piece : split_pieces(value, "|")) {
    std::string folded(trim_white_space(fold::fold_for_match(piece)));
    if (!folded.empty()) out.push_back(std::move(folded));
  }
  return out;
}

std::vector<std::string> exclude_phrase_items(std::string_view match) {
  std::vector<std::string> out;
  for (std::string_view piece : split_pieces(match, " + ")) {
    piece = trim_white_space(piece);
    if (!piece.starts_with('-')) continue;
    for (std::string& phrase : folded_bar_pieces(piece.substr(1))) out.push_back(std::move(phrase));
  }
  return out;
}

std::vector<std::vector<std::string>> keyword_group_items(std::string_view match) {
  std::vector<std::vector<std::string>> out;
  for (std::string_view piece : split_pieces(match, " + ")) {
    piece = trim_white_space(piece);
    if (piece.starts_with('-')) continue;
    auto group = folded_bar_pieces(piece);
    if (!group.empty()) out.push_back(std::move(group));
  }
  return out;
}

std::vector<std::string> double_bar_items(std::string_view value) {
  std::vector<std::string> out;
  for (std::string_view piece : split_pieces(value, " || ")) {
    piece = trim_white_space(piece);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

std::vector<std::vector<std::string>> alternative_groups(std::string_view value) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& item : double_bar_items(value)) {
    std::vector<std::string> group;
    for (std::string_view alternative : split_pieces(item, "|")) {
      alternative = trim_white_space(alternative);
      if (!alternative.empty()) group.push_back(lowercase_full(alternative));
    }
    if (!group.empty()) out.push_back(std::move(group));
  }
  return out;
}

std::vector<EstablishedAnswer> parse_established_answers(std::string_view text) {
  std::vector<std::string> columns(std::begin(kEstDefaultColumns), std::end(kEstDefaultColumns));
  std::vector<EstablishedAnswer> rows;
  for (std::string_view line : split_pieces(text, "\n")) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 3 && line.starts_with("id\t")) {
      columns.clear();
      for (std::string_view name : split_pieces(line, "\t")) columns.emplace_back(trim_white_space(name));
      continue;
    }
    if (trim_white_space(line).empty() || line.starts_with('#')) continue;
    const auto fields = split_pieces(line, "\t");
    if (fields.size() < 8) continue;
    const auto value = [&](std::string_view name) -> std::string_view {
      const auto at = std::find(columns.begin(), columns.end(), name);
      if (at == columns.end()) return {};
      const auto index = static_cast<std::size_t>(at - columns.begin());
      return index < fields.size() ? fields[index] : std::string_view{};
    };
    const auto trimmed = [&](std::string_view name) { return std::string(trim_white_space(value(name))); };
    EstablishedAnswer row;
    row.id = trimmed("id");
    if (row.id.empty()) continue;
    row.keyword_groups = keyword_group_items(value("match"));
    if (row.keyword_groups.size() < 2) continue;
    row.answer = trimmed("answer");
    if (row.answer.empty()) continue;
    row.exclude_phrases = exclude_phrase_items(value("match"));
    row.domain = trimmed("domain");
    row.question = trimmed("question");
    for (std::string_view source : split_pieces(value("sources"), "|")) {
      source = trim_white_space(source);
      if (!source.empty()) row.sources.emplace_back(source);
    }
    row.checked = trimmed("checked");
    row.variants = double_bar_items(value("variants"));
    row.must_include = alternative_groups(value("must_include"));
    for (const std::string& item : double_bar_items(value("must_not"))) row.must_not.push_back(lowercase_full(item));
    row.risk = trimmed("risk");
    for (std::string_view piece : split_pieces(value("region"), ",")) {
      for (std::string_view code : split_pieces(piece, " ")) {
        code = trim_white_space(code);
        if (!code.empty()) row.region.push_back(upper_code(code));
      }
    }
    row.review = trimmed("review");
    rows.push_back(std::move(row));
  }
  for (EstablishedAnswer& row : rows) {
    row.phrasing_words.push_back(content_words(row.question));
    for (const std::string& variant : row.variants) row.phrasing_words.push_back(content_words(variant));
    for (const ContentWords& set : row.phrasing_words) row.topic_words.insert(set.begin(), set.end());
    for (const auto& group : row.keyword_groups)
      for (const std::string& member : group) {
        const ContentWords words = content_words(member);
        row.topic_words.insert(words.begin(), words.end());
      }
  }
  return rows;
}

}  // namespace vireth::text::established
