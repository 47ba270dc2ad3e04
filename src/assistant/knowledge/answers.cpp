// Facts answers, the verified-fact confirmation, pack answers and office holders.
#include "assistant/knowledge/answers.h"

#include <array>
#include <chrono>
#include <set>

#include "assistant/knowledge/pack_check.h"
#include "assistant/knowledge/update.h"
#include "core/logging/log.h"
#include "knowledge/facts/engine.h"
#include "knowledge/facts/sentences.h"
#include "knowledge/ground/pack_question.h"
#include "knowledge/pack/lookup.h"
#include "knowledge/pack/text_helpers.h"
#include "text/talk/language.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

template <typename Duration>
long long elapsed_since(const KnowledgeApp& app, std::chrono::steady_clock::time_point start) {
  const auto now = app.monotonic ? app.monotonic() : std::chrono::steady_clock::now();
  if (now < start) return 0;
  return std::chrono::duration_cast<Duration>(now - start).count();
}

std::chrono::steady_clock::time_point monotonic_now(const KnowledgeApp& app) {
  return app.monotonic ? app.monotonic() : std::chrono::steady_clock::now();
}

struct KindProperties {
  std::string_view kind;
  std::span<const std::string_view> properties;
};

constexpr std::array kCityConfirm = {"population"sv, "mayor"sv, "country"sv, "located_in"sv};
constexpr std::array kBodyConfirm = {"leader"sv};
constexpr std::array kRegionConfirm = {"capital"sv, "population"sv, "governor"sv, "country"sv};
constexpr std::array kOfficeConfirm = {"holder"sv};
constexpr std::array kCountryConfirm = {"capital"sv,           "currency"sv,     "head_of_state"sv, "head_of_government"sv,
                                        "population"sv,        "official_language"sv, "calling_code"sv, "time_zone"sv,
                                        "driving_side"sv,      "both"sv};
constexpr std::array kCompanyConfirm = {"ceo"sv, "founder"sv, "headquarters"sv};
constexpr std::array<KindProperties, 6> kConfirmProperties = {{{"city", kCityConfirm},
                                                               {"body", kBodyConfirm},
                                                               {"region", kRegionConfirm},
                                                               {"office", kOfficeConfirm},
                                                               {"country", kCountryConfirm},
                                                               {"company", kCompanyConfirm}}};

}  // namespace

std::optional<std::string> answer_from_facts(const KnowledgeApp& app, std::string_view question,
                                             const std::optional<std::string>& region) {
  const auto start = monotonic_now(app);
  auto db = open_facts_db(app);
  if (!db) return std::nullopt;
  auto answer = facts_answer_text(*db, question, region);
  VIRETH_INFO(kKnowledgeLog, "Knowledge: verified facts {} in {} us", answer ? "answered" : "had no answer",
              elapsed_since<std::chrono::microseconds>(app, start));
  return answer;
}

std::optional<std::string> confirm_from_facts(FactsDb& db, std::string_view previous_answer) {
  const std::string N = norm_key(previous_answer);
  if (N.empty()) return std::nullopt;
  const auto tokens = tokenize_fact_question(previous_answer);
  std::vector<FactSubject> subjects;
  std::set<std::string> ids;
  bool stop = false;
  for (std::size_t len = std::min<std::size_t>(tokens.size(), 9); len >= 1 && !stop; --len) {
    for (std::size_t start = 0; start + len <= tokens.size(); ++start) {
      if (len == 1 && ((!db.known_words.empty() && db.known_words.contains(tokens[start].text)) ||
                       text::char_count(tokens[start].text) < 3))
        continue;
      std::string phrase;
      for (std::size_t i = start; i < start + len; ++i) {
        if (i > start) phrase += ' ';
        phrase += tokens[i].text;
      }
      for (auto& s : subjects_by_alias(db, phrase))
        if (ids.insert(s.id).second) subjects.push_back(std::move(s));
      if (subjects.size() > 24) {
        if (len == 1) stop = true;
        break;
      }
    }
    if (len == 1) break;
  }
  if (subjects.size() > 24) subjects.resize(24);
  for (const auto& s : subjects) {
    const KindProperties* kind = nullptr;
    for (const auto& k : kConfirmProperties)
      if (k.kind == s.kind) kind = &k;
    if (!kind) continue;
    for (const auto property : kind->properties) {
      for (const auto lang : {"en"sv, "fr"sv, "es"sv, "pt"sv, "de"sv}) {
        const auto sentence = render_fact_sentence(db, s, property, lang);
        if (!sentence) continue;
        const std::string S = norm_key(sentence->text);
        if (!S.empty() && S.size() <= N.size() && N.starts_with(S))
          return "Yes. That's from Vireth's verified facts, updated " + built_date_text(db.built) + ".";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> confirm_verified_fact(const KnowledgeApp& app, const std::optional<std::string>& previous_answer) {
  if (!previous_answer) return std::nullopt;
  auto db = open_facts_db(app);
  if (!db) return std::nullopt;
  return confirm_from_facts(*db, *previous_answer);
}

std::optional<PackAnswer> open_knowledge_pack(const KnowledgeApp& app, std::string_view question) {
  if (!is_pack_question(question)) return std::nullopt;
  const auto start = monotonic_now(app);
  std::vector<std::string> candidates;
  if (const auto detected = text::talk::detect_request_language(question); detected && detected->code != "en")
    candidates.emplace_back(detected->code);
  candidates.emplace_back("en");
  for (const auto& lang : candidates) {
    const auto path = spawn_knowledge_check(app, lang);
    if (!path) continue;
    auto pack = open_pack_for_questions(*path);
    if (!pack) {
      VIRETH_WARN(kKnowledgeLog, "Knowledge: the {} pack did not open ({} chars of error)", lang, pack.error().size());
      continue;
    }
    const auto found = knowledge_pack_lookup(*pack, question);
    if (!found || found->passages.empty() || !found->strong) continue;
    VIRETH_INFO(kKnowledgeLog, "Knowledge: {} passage(s) from the {} pack in {} ms", found->passages.size(), lang,
                elapsed_since<std::chrono::milliseconds>(app, start));
    return PackAnswer{found->passages, pack->built};
  }
  VIRETH_INFO(kKnowledgeLog, "Knowledge: no strong passage ({} ms)", elapsed_since<std::chrono::milliseconds>(app, start));
  return std::nullopt;
}

LeaderLines leader_answer(const KnowledgeApp& app, std::string_view question, const std::optional<std::string>& region) {
  auto db = open_facts_db(app);
  if (!db) return {};
  return leader_lines(leader_title_answer(*db, question, region));
}

std::optional<std::string> office_holder_answer(const KnowledgeApp& app, std::string_view question, std::string_view role,
                                                const std::optional<std::string>& region) {
  auto db = open_facts_db(app);
  if (!db) return std::nullopt;
  return office_holder_in(*db, question, role, region);
}

}  // namespace vireth::knowledge
