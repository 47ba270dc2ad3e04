// One subject and one property for a parsed facts question, or a refusal.
#include <algorithm>
#include <array>

#include "knowledge/facts/engine.h"
#include "knowledge/facts/sentences.h"
#include "knowledge/pack/text_helpers.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

struct QueryEntry {
  FactSubject subject;
  std::size_t candidate = 0;
  std::string property;
};

int kind_rank(std::string_view kind) {
  if (kind == "country") return 0;
  if (kind == "region") return 1;
  if (kind == "city") return 2;
  if (kind == "body") return 3;
  if (kind == "company") return 4;
  if (kind == "office") return 5;
  return 9;
}

// One of `props` present gives it, several "ambiguous", none nothing (the caller's fallback).
std::optional<std::string> one_present(const std::set<std::string>& asked, std::initializer_list<std::string_view> props,
                                       bool& several) {
  std::optional<std::string> found;
  several = false;
  for (const auto p : props) {
    if (!asked.contains(std::string(p))) continue;
    if (found) several = true;
    else found = std::string(p);
  }
  return found;
}

bool has_any(const std::set<std::string>& asked, std::initializer_list<std::string_view> props) {
  return std::any_of(props.begin(), props.end(), [&](std::string_view p) { return asked.contains(std::string(p)); });
}

bool fact_exists_for(FactsDb& db, const FactSubject& s, const std::string& property) {
  if (property == "both") return fact_exists(db, s, "head_of_state") || fact_exists(db, s, "head_of_government");
  return fact_exists(db, s, property);
}

}  // namespace

std::optional<std::string> default_property(std::string_view kind, const std::set<std::string>& asked) {
  bool several = false;
  if (kind == "country") {
    std::vector<std::string> present;
    for (const auto p : {"capital"sv, "currency"sv, "head_of_state"sv, "head_of_government"sv, "population"sv,
                         "official_language"sv, "calling_code"sv, "time_zone"sv, "driving_side"sv})
      if (asked.contains(std::string(p))) present.emplace_back(p);
    if (present.size() == 1) return present.front();
    if (present.size() > 1) {
      const bool heads = std::all_of(present.begin(), present.end(), [](const std::string& p) {
        return p == "head_of_state" || p == "head_of_government";
      });
      return heads ? "both" : "ambiguous";
    }
    if (has_any(asked, {"leader_any", "leader", "governor"})) return "both";
    return std::nullopt;
  }
  if (kind == "company") {
    auto p = one_present(asked, {"ceo", "founder", "headquarters"}, several);
    if (several) return "ambiguous";
    if (p) return p;
    if (asked.contains("leader_any")) return "ceo";
    return std::nullopt;
  }
  if (kind == "region") {
    std::set<std::string> a = asked;
    if (a.erase("located_in")) a.insert("country");
    auto p = one_present(a, {"capital", "population", "governor", "country"}, several);
    if (several) return "ambiguous";
    if (p) return p;
    if (has_any(a, {"leader_any", "head_of_state", "head_of_government", "leader"})) return "governor";
    return std::nullopt;
  }
  if (kind == "city") {
    std::set<std::string> a = asked;
    if (a.contains("country")) a.erase("located_in");
    auto p = one_present(a, {"population", "mayor", "country", "located_in"}, several);
    if (several) return "ambiguous";
    if (p) return p;
    if (has_any(a, {"leader_any", "leader"})) return "mayor";
    return std::nullopt;
  }
  if (kind == "office") {
    if (has_any(asked, {"capital", "currency", "population", "official_language", "calling_code", "time_zone",
                        "driving_side", "founder", "headquarters", "country"}))
      return "ambiguous";
    return "holder";
  }
  if (kind == "body") {
    if (has_any(asked, {"leader", "leader_any", "head_of_state", "head_of_government", "ceo"})) return "leader";
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<FactSubject> country_from_code(FactsDb& db, const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  const std::string c(text::trim_white_space(*code));
  if (text::char_count(c) != 2) return std::nullopt;
  if (db.has_iso2) {
    std::string upper = c;
    for (auto& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (sqlite3_stmt* stmt = db.cached("SELECT subject FROM facts WHERE property = 'iso2' AND value = ?1")) {
      sqlite3_bind_text(stmt, 1, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
      std::optional<std::string> id;
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT)
        id = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      sqlite3_reset(stmt);
      if (id) return subject_by_id(db, *id);
    }
  }
  std::string lower = c;
  for (auto& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  auto subjects = subjects_by_alias(db, lower);
  std::erase_if(subjects, [](const FactSubject& s) { return s.kind != "country"; });
  if (subjects.size() == 1) return subjects.front();
  return std::nullopt;
}

std::optional<std::string> country_of(FactsDb& db, const FactSubject& subject) {
  if (subject.kind == "city") {
    for (const auto& r : fact_rows(db, subject.id, "country"))
      if (r.value_id) return r.value_id;
    return std::nullopt;
  }
  if (subject.kind == "region") return subject.parent;
  return std::nullopt;
}

std::optional<FactQuery> resolve_fact_query(FactsDb& db, const FactQuestion& question,
                                            const std::optional<std::string>& region, bool needs_determiner) {
  std::set<std::string> asked;
  for (const auto& h : question.property_hits) asked.insert(h.property);

  if (question.candidates.empty()) {
    if (asked.empty()) return std::nullopt;
    if (asked.contains("head_of_state") || asked.contains("head_of_government")) {
      if (needs_determiner) {
        static constexpr std::array kDeterminers = {"the"sv, "our"sv, "my"sv, "der"sv, "die"sv, "le"sv, "la"sv, "el"sv, "o"sv};
        const bool determined = std::any_of(question.property_hits.begin(), question.property_hits.end(), [&](const PropertyHit& h) {
          return (h.property == "head_of_state" || h.property == "head_of_government") && h.start > 0 &&
                 std::find(kDeterminers.begin(), kDeterminers.end(), question.tokens[h.start - 1].text) != kDeterminers.end();
        });
        if (!determined) return std::nullopt;
      } else if (!question.is_question) {
        return std::nullopt;
      }
    } else if (asked.contains("leader_any")) {
      if (needs_determiner || !question.is_question) return std::nullopt;
    } else {
      return std::nullopt;
    }
    std::size_t e = 0;
    bool first = true;
    for (const auto& h : question.property_hits) {
      if (h.property != "leader_any" && h.property != "head_of_government" && h.property != "head_of_state") continue;
      e = first ? h.end : std::min(e, h.end);
      first = false;
    }
    static constexpr std::array kPlaceWords = {"of"sv, "de"sv, "du"sv, "do"sv, "da"sv, "in"sv, "for"sv, "del"sv, "von"sv};
    for (std::size_t i = e; i < question.tokens.size(); ++i)
      if (std::find(kPlaceWords.begin(), kPlaceWords.end(), question.tokens[i].text) != kPlaceWords.end()) return std::nullopt;
    auto country = country_from_code(db, region);
    if (!country) return std::nullopt;
    auto p = default_property("country", asked);
    if (!p || *p == "ambiguous") return std::nullopt;
    return FactQuery{std::move(*country), std::move(*p)};
  }

  std::set<std::string> mentioned_countries;
  std::vector<QueryEntry> entries;
  for (std::size_t c = 0; c < question.candidates.size(); ++c) {
    for (const auto& s : question.candidates[c].subjects) {
      if (s.kind == "country") mentioned_countries.insert(s.id);
      auto p = default_property(s.kind, asked);
      if (!p) continue;
      if (*p == "ambiguous") return std::nullopt;
      entries.push_back({s, c, std::move(*p)});
    }
  }
  if (entries.empty()) return std::nullopt;
  auto locating = [](const QueryEntry& e) { return e.property == "located_in" || e.property == "country"; };
  if (std::any_of(entries.begin(), entries.end(), [&](const QueryEntry& e) { return !locating(e); }))
    std::erase_if(entries, locating);

  std::set<std::string> place_countries;
  std::set<std::size_t> place_candidates;
  for (const auto& e : entries) {
    if (auto c = country_of(db, e.subject)) place_countries.insert(*c);
    if (e.subject.kind != "country") place_candidates.insert(e.candidate);
  }
  std::erase_if(entries, [&](const QueryEntry& e) {
    if (e.subject.kind != "country" || !place_countries.contains(e.subject.id)) return false;
    return std::any_of(place_candidates.begin(), place_candidates.end(), [&](std::size_t i) { return i != e.candidate; });
  });
  {
    std::set<std::size_t> cands;
    std::set<std::string> props;
    for (const auto& e : entries) {
      cands.insert(e.candidate);
      props.insert(e.property);
    }
    if (cands.size() >= 2 && props.size() >= 2) return std::nullopt;
  }
  if (question.kind_hint &&
      std::any_of(entries.begin(), entries.end(), [&](const QueryEntry& e) { return e.subject.kind == *question.kind_hint; }))
    std::erase_if(entries, [&](const QueryEntry& e) { return e.subject.kind != *question.kind_hint; });
  std::erase_if(entries, [&](const QueryEntry& e) { return !fact_exists_for(db, e.subject, e.property); });
  if (entries.empty()) return std::nullopt;
  int low = 9;
  for (const auto& e : entries) low = std::min(low, kind_rank(e.subject.kind));
  std::erase_if(entries, [&](const QueryEntry& e) { return kind_rank(e.subject.kind) != low; });
  {
    std::set<std::string> seen;
    std::erase_if(entries, [&](const QueryEntry& e) { return !seen.insert(e.subject.id).second; });
  }

  if (entries.size() >= 2) {
    bool done = false;
    // 1. The countries the question names, else the user's region.
    std::vector<QueryEntry> narrowed;
    for (const auto& e : entries) {
      const auto c = country_of(db, e.subject);
      if (c && mentioned_countries.contains(*c)) narrowed.push_back(e);
    }
    if (narrowed.empty()) {
      if (const auto home = country_from_code(db, region)) {
        for (const auto& e : entries) {
          const auto c = country_of(db, e.subject);
          if (c && *c == home->id) narrowed.push_back(e);
        }
      }
    }
    if (!narrowed.empty()) {
      entries = std::move(narrowed);
      if (entries.size() == 1) done = true;
    }
    // 2. The subject's own name, else a name or label.
    if (!done && entries.size() >= 2) {
      const auto& cand = question.candidates[entries.front().candidate];
      std::string phrase;
      for (std::size_t i = cand.start; i < cand.end; ++i) {
        if (i > cand.start) phrase += ' ';
        phrase += question.tokens[i].text;
      }
      std::vector<QueryEntry> own;
      for (const auto& e : entries)
        if (norm_key(e.subject.name) == phrase) own.push_back(e);
      if (own.empty()) own = find_by_name_or_label(db, entries, phrase, [](const QueryEntry& e) { return e.subject; });
      if (!own.empty()) entries = std::move(own);
    }
    // 3. Far more labels than the next.
    if (!done && entries.size() >= 2) {
      auto scored = with_label_counts(db, entries, [](const QueryEntry& e) { return e.subject; });
      std::vector<std::size_t> order(scored.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scored[a].second > scored[b].second; });
      const std::size_t top = scored[order[0]].second, second = scored[order[1]].second;
      if (top > 0 && top >= 2 * second) {
        entries = {scored[order[0]].first};
        done = true;
      }
    }
    // 4. All remaining subjects must give the same English sentence.
    if (!done && entries.size() >= 2) {
      const auto first = render_fact_sentence(db, entries.front().subject, entries.front().property, "en");
      if (!first) return std::nullopt;
      for (std::size_t i = 1; i < entries.size(); ++i) {
        const auto other = render_fact_sentence(db, entries[i].subject, entries[i].property, "en");
        if (!other || other->text != first->text) return std::nullopt;
      }
    }
  }
  return FactQuery{entries.front().subject, entries.front().property};
}

}  // namespace vireth::knowledge
