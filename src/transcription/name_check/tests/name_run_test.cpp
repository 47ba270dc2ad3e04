// Candidate sites, scoring within the budget and the choice of names, on a scripted scorer.
#include "transcription/name_check/name_run.h"

#include <gtest/gtest.h>

#include "transcription/name_check/tests/scripted_scorer.h"

namespace vireth::name_check {
namespace {

using testing::ScriptedScorer;

// A capture of one-token words (token id = 1 + index, frame = 5 × index); unknown words given.
std::unique_ptr<HookCapture> capture_of(const std::vector<std::string>& words, std::vector<std::size_t> unknown,
                                        std::unique_ptr<ScriptedScorer> scorer, std::shared_ptr<const NameList> names) {
  auto c = std::make_unique<HookCapture>();
  for (std::size_t i = 0; i < words.size(); ++i) {
    c->token_ids.push_back(static_cast<std::int32_t>(i + 1));
    c->frame_indices.push_back(static_cast<std::int32_t>(5 * i));
    std::string core = words[i];
    std::string suffix;
    if (!core.empty() && core.back() == ',') {
      core.pop_back();
      suffix = ",";
    }
    c->words.push_back({words[i], core, suffix, i, i + 1, i + 1});
  }
  c->unknown_words = std::move(unknown);
  c->names = std::move(names);
  c->snapshot = std::move(scorer);
  return c;
}

std::vector<stitcher::DecodedWord> piece_words(const std::vector<std::string>& words) {
  std::vector<stitcher::DecodedWord> out;
  for (std::size_t i = 0; i < words.size(); ++i) out.push_back({words[i], static_cast<std::int64_t>(i * 400), static_cast<std::int64_t>(i * 400 + 300)});
  return out;
}

std::shared_ptr<NameList> names_of(const std::vector<std::string>& names) {
  auto list = std::make_shared<NameList>();
  for (const auto& n : names) list->entries.push_back(make_name_entry(n));
  return list;
}

TEST(NameRun, ReplacesASuspectWithTheClearWinner) {
  reset_scoring_rate();
  auto scorer = std::make_unique<ScriptedScorer>();
  scorer->identity = 101;
  scorer->encodings = {{"Nikola", {30}}, {"Anna", {31}}};
  scorer->scores = {{{2, 3, 4}, {-10, 0}}, {{2, 30, 4}, {-2, 0}}, {{2, 31, 4}, {-20, 0}}};
  const std::vector<std::string> words = {"I", "met", "Nicola", "today"};
  auto capture = capture_of(words, {2}, std::move(scorer), names_of({"Nikola", "Anna"}));
  const CheckSites built = build_check_sites(*capture, piece_words(words));
  ASSERT_EQ(built.sites.size(), 1u);  // the two-word spans score worse and are dropped
  const CheckSite& site = built.sites[0];
  EXPECT_EQ(site.kind, SiteKind::Single);
  EXPECT_EQ(site.left_tokens, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(site.heard_tokens, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(site.right_tokens, (std::vector<std::int32_t>{4}));
  EXPECT_EQ(site.frame_lo, 3);
  EXPECT_EQ(site.frame_hi, 17);
  ASSERT_EQ(site.candidates.size(), 2u);
  EXPECT_EQ(site.candidates[0].text, "Nikola");

  const NameCheckOutcome out = name_check_run(std::move(capture), piece_words(words), 1000);
  EXPECT_EQ(out.suspicious_words, 1u);
  EXPECT_EQ(out.rechecked_words, 1u);
  ASSERT_EQ(out.decisions.size(), 1u);
  EXPECT_EQ(out.decisions[0].text, "Nikola");
  EXPECT_EQ(out.decisions[0].heard_words, (std::vector<std::string>{"Nicola"}));
  EXPECT_FLOAT_EQ(out.decisions[0].margin, 8.0f);
  EXPECT_FALSE(out.cut_short);
}

TEST(NameRun, SpansStopAtPunctuationAndAgreementIsChecked) {
  auto scorer = std::make_unique<ScriptedScorer>();
  scorer->identity = 102;
  scorer->encodings = {{"Tavin", {40}}};
  const std::vector<std::string> words = {"tab,", "in", "house"};
  auto capture = capture_of(words, {0, 1}, std::move(scorer), names_of({"Tavin"}));
  const CheckSites built = build_check_sites(*capture, piece_words(words));
  for (const auto& s : built.sites) {
    EXPECT_FALSE(s.kind == SiteKind::WithNext && s.first_word == 0);      // "tab," has a comma
    EXPECT_FALSE(s.kind == SiteKind::WithPrevious && s.last_word == 1);  // the word after a comma
  }
  EXPECT_EQ(built.ranks.size(), 2u);
  const NameCheckOutcome out = name_check_run(std::move(capture), piece_words({"tab", "in"}), 1000);
  EXPECT_EQ(out.suspicious_words, 2u);
  EXPECT_TRUE(out.decisions.empty());
  EXPECT_EQ(out.rechecked_words, 0u);
}

TEST(NameRun, OnlyTheEightBestNamesGiveCandidates) {
  auto scorer = std::make_unique<ScriptedScorer>();
  scorer->identity = 103;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back(std::string("Name").append(1, static_cast<char>('a' + i)));
    scorer->encodings[names.back()] = {100 + i};
  }
  const std::vector<std::string> words = {"namf"};
  auto capture = capture_of(words, {0}, std::move(scorer), names_of(names));
  const CheckSites built = build_check_sites(*capture, piece_words(words));
  ASSERT_EQ(built.sites.size(), 1u);
  EXPECT_EQ(built.sites[0].candidates.size(), 8u);
}

TEST(NameRun, ZeroBudgetScoresNothing) {
  auto scorer = std::make_unique<ScriptedScorer>();
  scorer->identity = 104;
  scorer->encodings = {{"Nikola", {30}}};
  const std::vector<std::string> words = {"Nicola"};
  auto capture = capture_of(words, {0}, std::move(scorer), names_of({"Nikola"}));
  const NameCheckOutcome out = name_check_run(std::move(capture), piece_words(words), 0);
  EXPECT_TRUE(out.cut_short);
  EXPECT_TRUE(out.decisions.empty());
}

CheckSite scored_site(std::vector<std::pair<std::string, float>> candidates, float heard, std::string span = "heard") {
  CheckSite site;
  site.scored = true;
  site.span_text = std::move(span);
  site.heard_score = {heard, 0};
  for (const auto& [text, value] : candidates) {
    site.candidates.push_back({text, {}});
    site.candidate_scores.push_back({value, 0});
  }
  return site;
}

TEST(NameRun, ChoiceRule) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string name;
    CheckSite site;
    std::optional<std::size_t> winner;
  };
  const std::vector<Case> cases = {
      {"a single candidate within 12 of the heard value wins", scored_site({{"Nikola", -11.5f}}, 0), 0},
      {"beyond 12 below the heard value, none", scored_site({{"Nikola", -12.5f}}, 0), std::nullopt},
      {"9 apart: no winner", scored_site({{"A", 5.0f}, {"B", -4.0f}}, 0), std::nullopt},
      {"9.9 apart: no winner", scored_site({{"A", 5.0f}, {"B", -4.9f}}, 0), std::nullopt},
      {"10 apart: the best wins", scored_site({{"A", -5.0f}, {"B", 5.0f}}, 0), 1},
      {"same text counts once", scored_site({{"A", 5.0f}, {"A", 4.0f}, {"B", -5.0f}}, 0), 0},
      {"the heard spelling changes nothing", scored_site({{"heard", 5.0f}}, 0), std::nullopt},
      {"all unscored", scored_site({{"A", -inf}, {"B", -inf}}, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = decide_replacement(c.site);
    EXPECT_EQ(r ? std::optional<std::size_t>(r->index) : std::nullopt, c.winner) << c.name;
  }
  EXPECT_FLOAT_EQ(decide_replacement(scored_site({{"N", -11.5f}}, 0))->margin, -11.5f);
}

TEST(NameRun, ScoringOrder) {
  std::vector<CheckSite> sites(5);
  sites[0].kind = SiteKind::Single;
  sites[0].key = 7;
  sites[1].kind = SiteKind::PartialName;
  sites[1].key = kPartialKeyBase;
  sites[2].kind = SiteKind::Single;
  sites[2].key = 3;
  sites[3].kind = SiteKind::WholeName;
  sites[3].key = kWholeKeyBase;
  sites[4].kind = SiteKind::WholeName;
  sites[4].key = kWholeKeyBase + 1;
  const std::map<std::uint64_t, std::size_t> ranks = {{7, 0}, {3, 1}};
  std::vector<std::size_t> order = {0, 1, 2, 3, 4};
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scoring_order(sites, ranks, a, b); });
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 0, 2, 3, 4}));
}

TEST(NameRun, CostEstimateAndRate) {
  const std::vector<std::vector<std::int32_t>> alts = {{5, 7}, {5, 9}};
  EXPECT_DOUBLE_EQ(estimate_scoring_cost(10, 14, alts), 24);
  EXPECT_DOUBLE_EQ(estimate_scoring_cost(14, 10, alts), 8);
  EXPECT_DOUBLE_EQ(estimate_scoring_cost(10, 14, {}), 0);
  reset_scoring_rate();
  record_scoring_rate(0, 100);
  EXPECT_DOUBLE_EQ(scoring_rate(), 6.0);
  record_scoring_rate(10, 20);
  EXPECT_DOUBLE_EQ(scoring_rate(), 2.0);
  record_scoring_rate(10, 40);
  EXPECT_DOUBLE_EQ(scoring_rate(), 3.0);
  reset_scoring_rate();
}

TEST(NameRun, CachedEncodeTriesFoldsOncePerModel) {
  ScriptedScorer scorer;
  scorer.identity = 105;
  scorer.encodings = {{"Jean Luc Perez", {1, 2}}};
  EXPECT_EQ(cached_encode(scorer, "Jean-Luc P\u00E9rez"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(scorer.encoded, (std::vector<std::string>{"Jean-Luc P\u00E9rez", "Jean-Luc Perez", "Jean Luc Perez"}));
  EXPECT_EQ(cached_encode(scorer, "Jean-Luc P\u00E9rez"), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(scorer.encoded.size(), 3u);
  ScriptedScorer other;
  other.identity = 106;
  EXPECT_FALSE(cached_encode(other, "Jean-Luc P\u00E9rez"));  // another model encodes afresh
  EXPECT_EQ(other.encoded.size(), 3u);
  EXPECT_EQ(match_first_capital("van Dijk", "Vandike"), "Van Dijk");
  EXPECT_EQ(match_first_capital("van Dijk", "vandike"), "van Dijk");
}

}  // namespace
}  // namespace vireth::name_check
