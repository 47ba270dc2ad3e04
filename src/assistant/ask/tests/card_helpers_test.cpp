// Ask's card operations on the process-wide card, the search address and the evaluation text,
// the humour bank's unseen jokes, and the card's standalone search query.
#include "assistant/ask/tests/humour_bank_fixture.h"
#include "assistant/answer_card/ask_card.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "assistant/answer_card/card.h"
#include "assistant/ask/search_query.h"
#include "assistant/ask/answer_context.h"
#include "assistant/ask/humour.h"
#include "assistant/command/tests/command_fixture.h"
#include "assistant/command/tests/loopback_editor.h"
#include "test_llm_server.h"

namespace vireth::command::ask {
namespace {

using command::CommandTest;

std::string testing_read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AskCard : public CommandTest {
 protected:
  std::size_t updates() { return events("answer-card-state").size(); }
};

TEST_F(AskCard, OperationsActOnlyOnTheShownRequest) {
  const auto request = answer_on_card(*handle, "q", "the answer");
  auto card = card_now();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->question, "q");
  EXPECT_EQ(card->answer, "the answer");
  EXPECT_TRUE(card->done);
  EXPECT_EQ(card->note, std::nullopt);

  offer_web_search(*handle, request, "  capital of peru ");
  EXPECT_TRUE(card_now()->searchable);
  EXPECT_EQ(answer_card::search_query_for(request), "capital of peru");
  update_card_state(*handle, request, std::nullopt, true);  // keep-flags leaves the offer alone
  EXPECT_TRUE(card_now()->searchable);
  update_card_state(*handle, request, std::string("screen"), false);
  card = card_now();
  EXPECT_FALSE(card->searchable);
  EXPECT_TRUE(card->searchable_decided);
  EXPECT_TRUE(card->screen_marked);
  EXPECT_TRUE(card->from_screen);
  EXPECT_EQ(card->source, "screen");
  EXPECT_EQ(events("answer-card-update").back().payload["source"], "screen");

  set_card_link(*handle, request, "https://example.org/x");
  EXPECT_EQ(card_now()->lookup, "https://example.org/x");
  EXPECT_EQ(events("answer-card-update").back().payload["lookup"], true);
  set_card_link(*handle, request, "http://example.org/x");
  EXPECT_EQ(card_now()->lookup, std::nullopt);
  set_card_options(request, {"one", "two"});
  EXPECT_EQ(card_options(), (std::vector<std::string>{"one", "two"}));

  // Another request, a discarded card and no card: nothing changes and nothing is sent.
  const auto before = updates();
  set_card_link(*handle, request + 1, "https://example.org/y");
  offer_web_search(*handle, request + 1, "other");
  EXPECT_EQ(answer_card::search_query_for(request + 1), std::nullopt);
  open_card(answer_card::CardState::discarded);
  update_card_state(*handle, request, std::nullopt, false);
  set_card_link(*handle, request, "https://example.org/z");
  EXPECT_EQ(card_options(), std::vector<std::string>{});
  answer_card::card_slot().card.reset();
  offer_web_search(*handle, request, "none");
  EXPECT_EQ(updates(), before);
  EXPECT_EQ(answer_card::search_query_for(request), "capital of peru");
}

// Marking a finished answer as the screen's rewrites its History row once, after the card lock
// is let go.
TEST_F(AskCard, AScreenAnswerRewritesItsHistoryRowOnce) {
  auto& host = answer_card::card_host();
  const auto kept_before = host.keep_in_history;
  std::vector<bool> kept_from_screen;
  bool under_card_lock = false;
  host.keep_in_history = [&](const answer_card::AnswerCard& card) -> std::optional<std::int64_t> {
    std::unique_lock lock(answer_card::card_slot().mutex, std::try_to_lock);
    under_card_lock |= !lock.owns_lock();
    kept_from_screen.push_back(card.from_screen);
    return 41;
  };
  const auto request = answer_on_card(*handle, "what does this say", "It says hello.");
  update_card_state(*handle, request, std::string("screen"), true);
  update_card_state(*handle, request, std::string("screen"), true);
  host.keep_in_history = kept_before;
  EXPECT_EQ(kept_from_screen, (std::vector<bool>{false, true}));
  EXPECT_FALSE(under_card_lock);
  EXPECT_EQ(card_now()->history_id, 41);
}

TEST(AskCardText, SearchAddressAndEvaluation) {
  EXPECT_EQ(search_url(" a & b "), "https://duckduckgo.com/search?q=a+%26+b");
  EXPECT_EQ(search_url("caf\xC3\xA9 ~x_y.z-1"), "https://duckduckgo.com/search?q=caf%C3%A9+~x_y.z-1");
  EXPECT_EQ(format_evaluation({"It is 12...", {}}), "**It is 12.**");
  EXPECT_EQ(format_evaluation({"2 + 2 = 4", {"2 + 2", "= 4"}}), "**2 + 2 = 4.**\n\n**Steps**\n1. 2 + 2\n2. = 4");
  // A lone step that only says the answer again is left out; one that shows more is kept.
  EXPECT_EQ(format_evaluation({"2 + 2 = 4", {"2 + 2 = 4."}}), "**2 + 2 = 4.**");
  EXPECT_EQ(format_evaluation({"2 + 2 = 4", {"4 \u2212 2 = 2"}}), "**2 + 2 = 4.**\n\n**Steps**\n1. 4 \u2212 2 = 2");
}

TEST(AskCardText, TheSearchMemoryKeepsTheNewest64) {
  using answer_card::remember_search_query;
  using answer_card::search_query_for;
  for (std::uint64_t id = 1000; id < 1070; ++id) remember_search_query(id, "query " + std::to_string(id));
  EXPECT_EQ(search_query_for(1005), std::nullopt);
  EXPECT_EQ(search_query_for(1006), "query 1006");
  remember_search_query(1069, "   ");  // a blank query leaves the entry
  EXPECT_EQ(search_query_for(1069), "query 1069");
}

TEST_F(AskCard, UnseenJokesFirstThenTheFallback) {
  testing::fresh_humour_bank();
  const auto& app = *handle;
  const JokeRequest meetings{"joke", std::nullopt, std::string("meetings")};
  const auto first = joke_from_bank(app, meetings, false);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->find("meetings"), std::string::npos) << *first;
  // The meetings joke was told: another unseen joke comes before it again.
  const auto other = joke_from_bank(app, meetings, true);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, *first);
  // A place joke needs its place.
  const auto place = joke_from_bank(app, JokeRequest{"joke", std::string("ng"), std::nullopt}, false);
  ASSERT_TRUE(place.has_value());
  const auto& bank = knowledge::knowledge_tables().humour_bank();
  EXPECT_TRUE(std::any_of(bank.begin(), bank.end(), [&](const auto& row) {
    return row.text == *place && std::find(row.regions.begin(), row.regions.end(), "ng") != row.regions.end();
  })) << *place;
  EXPECT_TRUE(joke_from_bank(app, JokeRequest{"riddle", std::nullopt, std::nullopt}, false).has_value());
  EXPECT_EQ(joke_from_bank(app, JokeRequest{"limerick", std::nullopt, std::nullopt}, true), std::nullopt);
  testing::fresh_humour_bank();
}

TEST(CardSearchQuery, TheMessageTakesTheLastThreeTurns) {
  std::vector<llm_client::ConversationTurn> thread;
  for (int i = 1; i <= 5; ++i) thread.push_back({" q" + std::to_string(i) + " ", "a" + std::to_string(i)});
  thread.back().answer = std::string(299, 'x') + " " + std::string(700, 'y');
  EXPECT_EQ(command::ask::search_query_message(" and in winter? ", thread),
            "User: q3\nAssistant: a3\nUser: q4\nAssistant: a4\nUser: q5\nAssistant: " + std::string(299, 'x') +
                "\nUser: and in winter?\n\nSearch query:");
}

TEST(CardSearchQuery, TheReplyIsCleaned) {
  const struct {
    std::string reply;
    std::optional<std::string> query;
  } cases[] = {
      {"Search query: weather in Lisbon in January.", "weather in Lisbon in January"},
      {"\"Lisbon weather January\"", "Lisbon weather January"},
      {"best time to visit Lisbon?\r\nmore", "best time to visit Lisbon"},
      {"`x`", "x"},
      {"one two three four five six seven eight nine ten eleven twelve thirteen", std::nullopt},
      {"", std::nullopt},
      {"\nsecond line", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(command::ask::query_from_reply(c.reply), c.query) << c.reply;
}

TEST(CardSearchQuery, TheEditorsQueryElseTheLocalOne) {
  test_servers::TestLlmServer server;
  test_servers::ScriptedReply reply;
  reply.pieces = {test_servers::stream_event("Search query: lisbon weather in winter.")};
  server.script("/chat/completions", reply);
  command::ask::SearchQueryTask task{2001, "and in winter", {{"weather in lisbon", "Mild."}}, command::loopback_editor(server), {}};
  command::ask::web_search_query_prompt(task);
  EXPECT_EQ(answer_card::search_query_for(2001), "lisbon weather in winter");
  const auto body = nlohmann::json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["max_tokens"], 24);
  EXPECT_EQ(body["messages"][1]["content"], "User: weather in lisbon\nAssistant: Mild.\nUser: and in winter\n\nSearch query:");

  // No editor: the local query at once, no request.
  task.request = 2002;
  task.prepare_editor = nullptr;
  task.local_query = [](std::string_view q) { return "local " + std::string(q); };
  command::ask::web_search_query_prompt(task);
  EXPECT_EQ(answer_card::search_query_for(2002), "local and in winter");
  EXPECT_EQ(server.requests().size(), 1u);

  // A reply that is too long keeps the local query.
  reply.pieces = {test_servers::stream_event("a b c d e f g h i j k l m")};
  server.script("/chat/completions", reply);
  task.request = 2003;
  task.prepare_editor = command::loopback_editor(server);
  command::ask::web_search_query_prompt(task);
  EXPECT_EQ(answer_card::search_query_for(2003), "local and in winter");
}

}  // namespace
}  // namespace vireth::command::ask

namespace vireth::command::ask {
namespace {

TEST(AskAnswerContext, EachQuestionStartsFromAnEmptyRecord) {
  reset_answer_context();
  EXPECT_EQ(pending_answer_context(), std::nullopt);
  mark_dated();
  set_passages({{"Peru", "Lima is the capital.", 0.9}}, std::string("2026-01-01"));
  set_passages({{"Chile", "Santiago.", 0.5}}, std::nullopt);  // an earlier set is dropped
  set_previous_answer("Lima.");
  set_knowledge_offer_hint();
  mark_web_search();
  auto context = take_answer_context();
  ASSERT_TRUE(context.has_value());
  EXPECT_TRUE(context->dated);
  EXPECT_TRUE(context->web_search);
  ASSERT_TRUE(context->passages.has_value());
  EXPECT_EQ(context->passages->passages, (std::vector<answer_card::Passage>{{"Chile", "Santiago.", 0.5}}));
  EXPECT_EQ(context->passages->date, "");
  EXPECT_EQ(context->previous_answer, "Lima.");
  EXPECT_EQ(context->hint, "knowledge_offer");
  EXPECT_EQ(pending_answer_context(), std::nullopt);  // taken
  set_answer_lead("Assuming you mean ChatGPT:");
  EXPECT_EQ(pending_answer_context(), (AnswerContext{.lead = "Assuming you mean ChatGPT:"}));  // nothing leaked
  reset_answer_context();
}

TEST(AskAnswerContext, AnswersComposedFromLeadLinesAndBody) {
  EXPECT_EQ(ask_unsure_answer(std::string(" "), {"line ", "  "}, " body\n", std::nullopt), "line\n\nbody");
  EXPECT_EQ(ask_unsure_answer(std::string("Lead:"), {}, "", std::nullopt), "Lead:");
  EXPECT_EQ(ask_unsure_answer(std::nullopt, {}, "", std::nullopt), "");
  const auto hedged = ask_unsure_answer(std::nullopt, {}, "It is Lima.", std::string("Check a map."));
  EXPECT_NE(hedged.find("It is Lima."), std::string::npos) << hedged;
  EXPECT_NE(hedged.find("Check a map."), std::string::npos) << hedged;
}

TEST_F(AskCard, TheKnowledgeOfferIsMadeOnce) {
  const auto folder = dir / "offer";
  EXPECT_FALSE(claim_knowledge_offer(folder, true));  // not in the self-tests
  EXPECT_FALSE(claim_knowledge_offer(std::nullopt, false));
  EXPECT_TRUE(claim_knowledge_offer(folder, false));
  EXPECT_EQ(testing_read(folder / kKnowledgeOfferedFile), "1");
  EXPECT_FALSE(claim_knowledge_offer(folder, false));
  // A folder that cannot be made (a file stands in its place) makes no offer.
  std::ofstream(dir / "a-file") << "x";
  EXPECT_FALSE(claim_knowledge_offer(dir / "a-file" / "data", false));
}

TEST_F(AskCard, AppendingAddsToTheShownRequestOnly) {
  const auto request = answer_on_card(*handle, "q", "Start.");
  append_card_answer(*handle, request, " More.");
  EXPECT_EQ(card_now()->answer, "Start. More.");
  append_card_answer(*handle, request + 1, " Other.");
  open_card(answer_card::CardState::discarded);
  append_card_answer(*handle, request, " Late.");
  EXPECT_EQ(card_now()->answer, "Start. More.");
}

}  // namespace
}  // namespace vireth::command::ask
