// Settle cues, the rule-based settling of one self-correction, and the checks of a settle answer.
#include "guard/settle_checks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "actions/correction_tokens.h"
#include "actions/settle_facts.h"
#include "strings/strings.h"
#include "text/self_correction.h"

namespace vireth::guard {
namespace {

using actions::CorrectionToken;

constexpr std::array<std::string_view, 2> kHesitationCues = {"hmm", "let me think"};
constexpr std::array<std::string_view, 2> kNegations = {"not", "never"};

bool comma_between(std::string_view text, std::size_t from, std::size_t to) {
  return from < to && text.substr(from, to - from).find(',') != std::string_view::npos;
}

// The length in tokens of the marker starting at token i, 0 when none. A lone "no" counts only
// beside a comma ("five, no, six"), since "no problem" is no correction.
std::size_t marker_at(std::string_view text, const std::vector<CorrectionToken>& tokens, std::size_t i) {
  for (const auto& marker : text::correction_markers()) {
    if (marker.size() > tokens.size() - i) continue;
    bool match = true;
    for (std::size_t k = 0; k < marker.size() && match; ++k) match = tokens[i + k].text == marker[k];
    if (!match) continue;
    if (marker.size() == 1 && marker[0] == "no") {
      const bool before = i > 0 && comma_between(text, tokens[i - 1].end, tokens[i].start);
      const bool after = i + 1 < tokens.size() && comma_between(text, tokens[i].end, tokens[i + 1].start);
      if (!before && !after) continue;
    }
    return marker.size();
  }
  return 0;
}

std::size_t cue_at(const std::vector<CorrectionToken>& tokens, std::size_t i) {
  for (const auto cue : kHesitationCues) {
    const auto words = correction_tokens_of(cue);
    if (words.size() > tokens.size() - i) continue;
    bool match = true;
    for (std::size_t k = 0; k < words.size() && match; ++k) match = tokens[i + k].text == words[k];
    if (match) return words.size();
  }
  return 0;
}

std::string fact_form(const CorrectionToken& token) { return actions::extract_protected_facts(token.text); }
bool is_value(const CorrectionToken& token) { return actions::is_fact(fact_form(token)); }

std::size_t word_count(std::string_view text) { return actions::correction_tokens(text).size(); }

bool has_negation(std::string_view phrase) {
  for (const auto& token : actions::correction_tokens(phrase)) {
    if (std::find(kNegations.begin(), kNegations.end(), token.text) != kNegations.end()) return true;
    if (token.text.ends_with("n't")) return true;
  }
  return false;
}


// Removes the doubled spaces and the space before a comma that a cut leaves, and trims the ends.
std::string tidy_cuts(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
    if ((c == ',' || c == '.') && !out.empty() && out.back() == ' ') out.pop_back();
    if (c == ',' && !out.empty() && out.back() == ',') continue;
    out.push_back(c);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
  return out;
}

}  // namespace

std::vector<std::string> correction_tokens_of(std::string_view phrase) {
  std::vector<std::string> words;
  for (auto& token : actions::correction_tokens(phrase)) words.push_back(std::move(token.text));
  return words;
}

std::size_t settle_resolve(std::string_view text) {
  const auto tokens = actions::correction_tokens(text);
  std::size_t cues = 0;
  for (std::size_t i = 0; i < tokens.size();) {
    std::size_t length = marker_at(text, tokens, i);
    if (length == 0) length = cue_at(tokens, i);
    if (length == 0) {
      ++i;
      continue;
    }
    ++cues;
    i += length;
  }
  return cues;
}

std::optional<CorrectionFound> correction_check(std::string_view text, std::size_t position) {
  const auto tokens = actions::correction_tokens(text);
  for (std::size_t m = 1; m < tokens.size(); ++m) {
    const std::size_t length = marker_at(text, tokens, m);
    if (length == 0) continue;
    // The taken-back value: right before the marker, or one word before it.
    std::optional<std::size_t> f;
    for (std::size_t back = 1; back <= 2 && back <= m && !f; ++back) {
      if (is_value(tokens[m - back])) f = m - back;
    }
    const std::size_t a = m + length;
    std::optional<std::size_t> g;
    for (std::size_t k = a; k < std::min(tokens.size(), a + 3) && !g; ++k) {
      if (is_value(tokens[k])) g = k;
    }
    if (!f || !g || fact_form(tokens[*f]) == fact_form(tokens[*g])) continue;
    std::size_t k = *f;
    if (a < *g) {
      // "at five, no, at six": the replacing words repeat the word that led the value.
      if (*f == 0 || tokens[*f - 1].text != tokens[a].text) continue;
      k = *f - 1;
    }
    if (tokens[k].start < position) continue;
    CorrectionFound found;
    found.from = std::string(text.substr(tokens[k].start, tokens[*f].end - tokens[k].start));
    found.to = std::string(text.substr(tokens[a].start, tokens[*g].end - tokens[a].start));
    found.text = std::string(text.substr(0, tokens[k].start)) + found.to + std::string(text.substr(tokens[*g].end));
    found.next = tokens[k].start + found.to.size();
    return found;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> settle_phrase_spans(std::string_view text, const actions::SettleReply& reply,
                                                            bool strict) {
  struct Cut {
    std::size_t start, end;
    std::string_view with;
  };
  std::vector<Cut> cuts;
  auto place = [&](std::string_view phrase, std::string_view with) -> bool {
    for (auto at = text.find(phrase); at != std::string_view::npos; at = text.find(phrase, at + 1)) {
      const bool taken = std::any_of(cuts.begin(), cuts.end(), [&](const Cut& c) {
        return c.start == at && c.end == at + phrase.size();
      });
      if (!taken) {
        cuts.push_back({at, at + phrase.size(), with});
        return true;
      }
    }
    return false;
  };
  actions::FactSet taken_back;
  for (const auto& change : reply.changes) {
    if (strings::trim(change.from).empty() || !place(change.from, change.to)) return std::unexpected("unexplained");
    if (has_negation(change.from) && !has_negation(change.to)) return std::unexpected("negation");
    for (auto& fact : actions::text_facts(change.from)) taken_back.insert(fact);
  }
  for (const auto& removed : reply.remove) {
    if (strings::trim(removed).empty()) continue;
    if (strict) return std::unexpected("too_much");
    if (!place(removed, {})) return std::unexpected("unexplained");
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    if (cuts[i].start < cuts[i - 1].end) return std::unexpected("overlap");
  }
  std::string out;
  std::size_t copied = 0;
  for (const auto& cut : cuts) {
    out.append(text.substr(copied, cut.start - copied));
    out.append(cut.with);
    copied = cut.end;
  }
  out.append(text.substr(copied));
  if (!cuts.empty()) out = tidy_cuts(out);
  if (strings::trim(out).empty()) return std::unexpected("empty");
  const auto kept = actions::text_facts(out);
  for (const auto& fact : actions::text_facts(text)) {
    if (!taken_back.contains(fact) && !kept.contains(fact)) return std::unexpected("value_lost");
  }
  const double floor = strict ? 0.8 : 0.5;
  if (static_cast<double>(word_count(out)) < floor * static_cast<double>(word_count(text))) {
    return std::unexpected("too_much");
  }
  return out;
}

}  // namespace vireth::guard
