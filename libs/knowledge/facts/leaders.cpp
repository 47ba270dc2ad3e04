// Office holdings from the verified facts and the holder of a named role.
#include "knowledge/facts/leaders.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "knowledge/facts/engine.h"
#include "knowledge/facts/sentences.h"
#include "knowledge/pack/text_helpers.h"
#include "text/fold/match_fold.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

std::string leader_cue_title(const FactQuestion& q) {
  static constexpr std::array kCues = {"president"sv, "chair"sv, "chairman"sv, "chairperson"sv, "director general"sv,
                                       "secretary general"sv};
  for (const auto& h : q.property_hits) {
    if (h.property != "leader") continue;
    std::string words;
    for (std::size_t i = h.start; i < h.end && i < q.tokens.size(); ++i) {
      if (i > h.start) words += ' ';
      words += q.tokens[i].text;
    }
    if (std::find(kCues.begin(), kCues.end(), words) == kCues.end()) continue;
    std::string title;
    for (const auto& w : split_pieces(words, ' ')) {
      if (!title.empty()) title += ' ';
      title += capitalize_first(w);
    }
    return title;
  }
  return {};
}

std::optional<std::string> holding_title(FactsDb& db, const FactSubject& s, const std::string& p, const FactQuestion& q) {
  const std::string E = english_label(s);
  if (p == "head_of_state") return office_title(db, s, "head_of_state_office").value_or(fmt::format("Head of state of {}", E));
  if (p == "head_of_government")
    return office_title(db, s, "head_of_government_office").value_or(fmt::format("Head of government of {}", E));
  if (p == "governor") return office_title(db, s, "governor_office").value_or(fmt::format("Head of government of {}", E));
  if (p == "ceo") return fmt::format("CEO of {}", E);
  if (p == "mayor") return fmt::format("Mayor of {}", E);
  if (p == "holder") return s.name;
  if (p == "leader") {
    const auto titles = fact_rows(db, s.id, "leader_title");
    if (!titles.empty() && !titles.front().value.starts_with('~'))
      return fmt::format("{} of {}", capitalize_first(titles.front().value), E);
    if (const auto cue = leader_cue_title(q); !cue.empty()) return fmt::format("{} of {}", cue, E);
    return fmt::format("Head of {}", E);
  }
  return std::nullopt;
}

std::vector<std::string> padded_words(std::string_view padded) {
  std::vector<std::string> out;
  for (auto& w : split_pieces(padded, ' '))
    if (!w.empty()) out.push_back(std::move(w));
  return out;
}

bool names_role_holder(const std::string& P, const std::string& N, std::string_view role) {
  const std::size_t k = padded_words(N).size();
  const std::string padded_name = " " + N + " ";
  const std::string marker = fmt::format(" {} of ", role);
  for (std::size_t at = P.find(marker); at != std::string::npos; at = P.find(marker, at + 1)) {
    const auto after = padded_words(std::string_view(P).substr(at + marker.size()));
    std::string window = " ";
    for (std::size_t i = 0; i < after.size() && i < k + 4; ++i) window += after[i] + " ";
    if (window.find(padded_name) != std::string::npos) return true;
  }
  return P.find(fmt::format(" {} {} ", N, role)) != std::string::npos ||
         P.find(fmt::format(" {} s {} ", N, role)) != std::string::npos;
}

std::optional<std::string> preferred_property(std::string_view role) {
  if (role == "ceo" || role == "chief executive") return "ceo";
  if (role == "king" || role == "queen" || role == "aare" || role == "president" || role == "presidente" ||
      role == "head of state")
    return "head_of_state";
  if (role == "premier" || role == "chancellor" || role == "prime minister") return "head_of_government";
  return std::nullopt;
}

}  // namespace

std::vector<OfficeHolding> leader_title_answer(FactsDb& db, std::string_view question,
                                               const std::optional<std::string>& region) {
  const FactQuestion q = parse_question(db, question);
  std::vector<FactQuery> queries;
  if (q.candidates.size() < 2) {
    if (auto r = resolve_fact_query(db, q, region, true)) queries.push_back(std::move(*r));
  } else {
    for (const auto& candidate : q.candidates) {
      FactQuestion one = q;
      one.candidates = {candidate};
      auto r = resolve_fact_query(db, one, region, true);
      if (!r) continue;
      const bool repeated = std::any_of(queries.begin(), queries.end(), [&](const FactQuery& k) {
        return k.subject.id == r->subject.id && k.property == r->property;
      });
      if (!repeated) queries.push_back(std::move(*r));
    }
  }
  if (!std::all_of(queries.begin(), queries.end(), [](const FactQuery& k) { return k.subject.kind == "country"; })) {
    std::set<std::string> K;
    for (const auto& k : queries)
      if (auto c = country_of(db, k.subject)) K.insert(*c);
    std::erase_if(queries, [&](const FactQuery& k) { return k.subject.kind == "country" && K.contains(k.subject.id); });
  }
  std::vector<OfficeHolding> out;
  for (const auto& k : queries) {
    const FactSubject& S = k.subject;
    std::vector<std::string> properties;
    if (k.property == "head_of_state" || k.property == "head_of_government") {
      properties = {same_head(db, S.id) ? head_property(db, S.id) : k.property};
    } else if (k.property == "both") {
      if (same_head(db, S.id)) properties = {head_property(db, S.id)};
      else properties = {"head_of_state", "head_of_government"};
    } else {
      properties = {k.property};
    }
    for (const auto& p : properties) {
      auto rows = verified_rows(db, S.id, p);
      if (rows.empty()) continue;
      rows = narrow_rows(p, std::move(rows));
      OfficeHolding h;
      h.name = S.name;
      h.property = p;
      for (const auto& r : rows) {
        h.holders.push_back(r.value);
        if (!h.as_of || r.as_of > *h.as_of) h.as_of = r.as_of;
        if (r.since && (!h.since || *r.since > *h.since)) h.since = r.since;
      }
      h.title = holding_title(db, S, p, q);
      out.push_back(std::move(h));
    }
  }
  return out;
}

LeaderLines leader_lines(const std::vector<OfficeHolding>& holdings) {
  LeaderLines out;
  for (const auto& h : holdings) {
    std::string title;
    if (h.title) {
      title = *h.title;
    } else {
      std::string property = h.property;
      std::replace(property.begin(), property.end(), '_', ' ');
      title = fmt::format("{} of {}", property, h.name);
    }
    std::string holders;
    for (const auto& name : h.holders) {
      if (!holders.empty()) holders += ", ";
      holders += name;
    }
    out.lines.push_back(fmt::format("{}: {}", title, holders));
    out.holders.insert(out.holders.end(), h.holders.begin(), h.holders.end());
  }
  return out;
}

std::optional<std::string> office_holder_in(FactsDb& db, std::string_view question, std::string_view role,
                                            const std::optional<std::string>& region) {
  const std::string P = text::fold::pad_for_match(question);
  const auto preferred = preferred_property(role);
  std::optional<std::string> answer;
  int answer_score = 0;
  for (const auto& h : leader_title_answer(db, question, region)) {
    if (h.holders.size() != 1) continue;
    const std::string N(text::trim_white_space(text::fold::pad_for_match(h.name)));
    if (N.empty() || !names_role_holder(P, N, role)) continue;
    const int score = preferred && *preferred == h.property ? 2 : 1;
    if (!answer || score > answer_score) {
      answer = h.holders.front();
      answer_score = score;
    }
  }
  return answer;
}

}  // namespace vireth::knowledge
