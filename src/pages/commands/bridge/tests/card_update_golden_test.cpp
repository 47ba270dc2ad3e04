// The answer card's update as the core builds it, held to two things: the golden copy that the
// page's tests render (web/tests/fixtures/answer-card-updates.json) and the bridge's description
// of the payload, from which the page's type is written. A field the builder drops or adds, or
// the description leaves out, fails here; the page's test of the same file fails when the page
// stops showing one. VIRETH_WRITE_GOLDEN=1 writes the file from the builder instead.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "assistant/answer_card/card.h"
#include "pages/commands/bridge/bridge_types.h"
#include "test_fixtures.h"

namespace vireth::commands {
namespace {

using answer_card::AnswerCard;

// A finished answer with every optional member set but the notice, and a notice card: the notice
// takes the answer's place on the page, so one card cannot show both.
std::vector<AnswerCard> golden_cards() {
  AnswerCard answer;
  answer.id = 41;
  answer.question = "What does serendipity mean?";
  answer.answer = "**Serendipity** is finding something good by chance.\n\n- a happy accident\n- a lucky find";
  answer.done = true;
  answer.thread = {{"Who made up the word?", "Horace Walpole, in 1754.", 40}};
  answer.note = answer_card::CardNote::check_facts;
  answer.options = {"It was pure serendipity.", "What a happy accident."};
  answer.source = "highlight";
  answer.searchable = true;
  answer.title = "Serendipity";
  answer.hint = "click_reply_then_choose";
  answer.lookup = "https://en.wiktionary.org/wiki/serendipity";
  answer.inline_notice = "not_heard";
  answer.subject = "A lucky find";
  answer.replace = "serendipity";
  answer.kind = "define";
  answer.chips = {"shorter", "example", "translate"};
  answer.translate_to = {"French", "German"};

  AnswerCard notice;
  notice.id = 42;
  notice.question = "Translate that into Japanese.";
  notice.done = true;
  notice.notice = answer_card::CardNotice{answer_card::CardNotice::Kind::translation_not_ready, "Japanese",
                                          "never sent"};
  return {answer, notice};
}

std::filesystem::path golden_path() {
  return test_fixtures::source_dir() / "web/tests/fixtures/answer-card-updates.json";
}

std::set<std::string> keys_of(const wire::OrderedJson& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST(AnswerCardUpdateGolden, TheBuilderWritesTheGoldenFileThePageRenders) {
  auto built = wire::OrderedJson::array();
  for (const auto& card : golden_cards()) built.push_back(answer_card::build_card_update(card));
  if (const char* write = std::getenv("VIRETH_WRITE_GOLDEN"); write && std::string_view(write) == "1") {
    std::ofstream(golden_path()) << built.dump(2) << "\n";
  }
  std::ifstream in(golden_path());
  ASSERT_TRUE(in) << golden_path();
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(built.dump(2) + "\n", text.str())
      << "the card's update changed: run this test with VIRETH_WRITE_GOLDEN=1, then the page's tests";
}

TEST(AnswerCardUpdateGolden, TheDescriptionNamesEveryFieldTheBuilderSendsAndOnlyThoseMayBeAbsent) {
  TypeMap map;
  ASSERT_TRUE(resolve_bridge_type("AnswerCardUpdatePayload", map));
  const auto& record = std::get<RecordShape>(map.at(type_key("AnswerCardUpdatePayload"))->shape);
  std::set<std::string> described, always;
  for (const auto& field : record.fields) {
    described.insert(field.name);
    if (!field.optional) always.insert(field.name);
  }
  // Every member set: the keys sent are the described fields.
  std::set<std::string> sent;
  for (const auto& card : golden_cards()) sent.merge(keys_of(answer_card::build_card_update(card)));
  EXPECT_EQ(sent, described);
  // Nothing set: what is still sent is what the description says is always there.
  EXPECT_EQ(keys_of(answer_card::build_card_update(AnswerCard{})), always);
}

}  // namespace
}  // namespace vireth::commands
