// The Write command's identity gate: the name and greeting helpers, the turn filter, and the gate
// itself against the loopback language-model server (the retry, the fixed statement, the maker
// note, the clean-ups and the two verified-names passes). The judgement rules are small tables
// of this file: "OtherCo" is the false maker, a text containing it breaks the identity rules.
#include "assistant/write/identity_gate.h"

#include "assistant/write/identity_texts.h"
#include "assistant/write/writer.h"
#include "assistant/write/tests/write_fixture.h"
#include "core/logging/log.h"
#include "text/about/identity_facts.h"
#include "text/dated/office_letters.h"

namespace vireth::command::write {
namespace {

using testing::streamed;

TEST(IdentityNames, WholeWordsFoldedOnly) {
  struct Case {
    std::optional<std::string> name;
    std::string text;
    bool has;
  };
  const Case cases[] = {
      {"Ana Silva", "Dear ana  SILVA, thanks.", true},
      {"José", "Thanks, Jose!", true},
      {"Ana", "Dear Anastasia,", false},
      {"O'Neil", "Hi O Neil,", true},
      {std::nullopt, "Dear Ana,", false},
      {"", "Dear Ana,", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_has_name(c.name, c.text), c.has) << c.text;
    const auto unstated = unstated_name(c.name, c.text);
    const bool named = c.name && !c.name->empty();
    EXPECT_EQ(unstated, (named && !c.has) ? c.name : std::nullopt) << c.text;
  }
}

TEST(IdentityNames, GreetingLineTakesTheName) {
  struct Case {
    std::string text;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"Dear Governor,\n\nPlease fix the road.", "Dear Jane Roe,\n\nPlease fix the road."},
      {"\n  Good morning Governor,\nBody", "\nGood morning Jane Roe,\nBody"},
      {"Hi,\nBody", "Hi Jane Roe,\nBody"},
      {"Dear Governor of the whole great state,\nBody", std::nullopt},  // seven words
      {"Dear Governor\nBody", std::nullopt},                            // no comma
      {"Dear Jane Roe,\nBody", std::nullopt},                           // already named
      {"History,\nBody", std::nullopt},                                 // not a greeting word
      {"Please fix the road.\nDear Governor,", std::nullopt},            // not the first line
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::dated::name_in_greeting(c.text, "Jane Roe"), c.out) << c.text;
}

TEST(IdentityTurns, RepeatedPrivateAnswerIsDropped) {
  const std::string private_answer = text::about::identity_fact("private");
  const std::string first = private_answer.substr(0, private_answer.find('.'));
  const std::vector<IdentityTurn> turns = {
      {"q1", "Sure, here is the note.", "a"},
      {"q2", "  " + first + ". Something else.", "b"},
      {"q3", "Vireth can write that for you.", "c"},
  };
  const auto kept = filter_identity_turns(turns);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].question, "q1");
  EXPECT_EQ(kept[1].question, "q3");
  EXPECT_EQ(kept[1].extra, "c");
}

class IdentityGateTest : public testing::WriteFixture {
 protected:
  IdentityGateTest() {
    rules.answer_breaks_identity = [](std::string_view text, bool, bool) {
      return text.find("OtherCo") == std::string_view::npos ? kIdentityClean : 1;
    };
    rules.asks_about_maker = [](std::string_view r) { return r.find("who made you") != std::string_view::npos; };
    rules.is_address_by_name_request = [](std::string_view r) { return r.find("by name") != std::string_view::npos; };
    rules.maker_statement = [] { return std::string("Vireth was made by its creator."); };
    rules.strip_chat_template_tokens = [](std::string_view t) {
      std::string out(t);
      for (std::size_t at; (at = out.find("<|eot|>")) != std::string::npos;) out.erase(at, 7);
      return out;
    };
    rules.scrub_identity_claims = [this](std::string_view t, std::string_view, std::string_view) {
      ++scrubbed;
      return std::string(t);
    };
    rules.office_mention = [](std::string_view r) -> std::optional<OfficeMention> {
      if (r.find("governor") != std::string_view::npos) return OfficeMention{"governor", "[Governor's name]"};
      return std::nullopt;
    };
    rules.mask_office_holder_name = [](std::string_view t, const OfficeMention& m, std::string_view,
                                       const std::vector<std::string>&) {
      MaskedText out{std::string(t), false};
      if (const auto at = out.text.find("Governor Smith"); at != std::string::npos) {
        out.text.replace(at, 14, "Governor " + m.placeholder);
        out.replaced = true;
      }
      return out;
    };
    rules.office_holder_answer = [this](std::string_view, std::string_view) { return holder; };
    in.app = &app;
    in.editor = target;
    in.cancel = std::make_shared<llm_client::CancelFlag>();
    in.show_progress = false;
    in.system = "Write well.";
    in.messages = {{"user", "write to the governor"}};
    in.request = "write to the governor";
    in.given = in.request;
    in.target = AppKind::Document;
  }

  IdentityGateResult run(const std::string& body) {
    in.body = body;
    return write_identity_gate(in, rules);
  }
  bool logged(std::string_view line) const { return capture.contains(log::Level::info, kLogTarget, line); }
  // The whole writer on the loopback server, non-interactive, into a document.
  WriteInput writer_input(std::string request) {
    WriteInput input;
    input.request = std::move(request);
    input.app = &app;
    input.editor = target;
    input.target = AppKind::Document;
    input.interactive = false;
    input.identity = rules;
    return input;
  }

  log::Capture capture{log::Level::info};
  IdentityRules rules;
  IdentityGateInput in;
  std::optional<std::string> holder;
  int scrubbed = 0;
};

TEST_F(IdentityGateTest, CleanTextPassesWithoutRequestOrLog) {
  const auto out = run("Dear Governor,\n\nThe road needs work.<|eot|>");
  EXPECT_EQ(out.text, "Dear Governor,\n\nThe road needs work.");
  EXPECT_FALSE(out.name_left_open);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(capture.records(kLogTarget).empty());
  EXPECT_EQ(scrubbed, 1);
}

TEST_F(IdentityGateTest, BrokenTextIsAskedOnceMoreWithTheRetryLine) {
  server.script("/chat/completions", streamed("Dear Governor,\n\nThe road needs work."));
  const auto out = run("I was built by OtherCo.");
  EXPECT_EQ(out.text, "Dear Governor,\n\nThe road needs work.");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = body(0);
  const std::string system = sent["messages"][0]["content"];
  EXPECT_TRUE(system.starts_with("Write well.\n" + std::string(kIdentityRetryLine))) << system;
  EXPECT_EQ(sent["messages"][1]["content"], "write to the governor");
  EXPECT_TRUE(logged("Write: the identity gate stopped the text; asked once more"));
  EXPECT_FALSE(logged("Write: the identity gate stopped the retry too; the facts"));
  EXPECT_EQ(scrubbed, 1);
}

TEST_F(IdentityGateTest, FailedRetryGivesTheFixedStatementAndSkipsTheCleanUps) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;  // nothing: the retry is cancelled
  };
  const Case cases[] = {{"cancelled", std::nullopt}, {"blank", "  \n "}, {"broken again", "OtherCo made me."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.clear();
    scrubbed = 0;
    in.cancel = std::make_shared<llm_client::CancelFlag>();
    if (c.reply) server.script("/chat/completions", streamed(*c.reply));
    else in.cancel->set();
    in.request = "write to the governor by name";
    holder = "Jane Roe";
    const auto out = run("Dear Governor Smith, OtherCo built me.");
    EXPECT_EQ(out.text, "Vireth was made by its creator.");
    EXPECT_FALSE(out.name_left_open);
    EXPECT_EQ(scrubbed, 0);
    EXPECT_TRUE(logged("Write: the identity gate stopped the retry too; the facts"));
  }
}

TEST_F(IdentityGateTest, AnswerVettingRulesJudgeAndCleanTheText) {
  rules = answer_vetting_rules();
  const auto clean = run("<start_of_turn>Dear Governor,\n\nThe road needs work. I am Vireth, your assistant.");
  EXPECT_EQ(clean.text, "Dear Governor,\n\nThe road needs work.");
  EXPECT_TRUE(server.requests().empty());

  server.script("/chat/completions", streamed("I was trained by Google."));
  const auto replaced = run("I was trained by Google.");
  EXPECT_EQ(replaced.text, text::about::identity_fact("maker_short"));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(logged("Write: the identity gate stopped the retry too; the facts"));
}

TEST_F(IdentityGateTest, MakerQuestionGetsTheNoteAndNoCleanUps) {
  in.request = "tell the governor who made you";
  holder = "Jane Roe";
  const auto out = run("Dear Bob,\nGovernor Smith knows.  \n");
  EXPECT_EQ(out.text, "Dear Bob,\nGovernor Smith knows.\n\n" + text::about::identity_fact("false_origin"));
  EXPECT_EQ(scrubbed, 0);
  EXPECT_FALSE(out.name_left_open);
}

TEST_F(IdentityGateTest, LetterNamesAreCheckedExceptInCode) {
  const std::string letter = "Dear Bob,\n\nThe road needs work.\n";
  const auto document = run(letter);
  EXPECT_EQ(document.text.find("Bob"), std::string::npos) << document.text;
  in.target = AppKind::Code;
  EXPECT_EQ(run(letter).text, letter);
}

TEST_F(IdentityGateTest, WrongHolderNameIsReplacedOrLeftOpen) {
  holder = "Jane Roe";
  auto out = run("I wrote to Governor Smith today.");
  EXPECT_EQ(out.text, "I wrote to Governor Jane Roe today.");
  EXPECT_FALSE(out.name_left_open);
  EXPECT_TRUE(logged("Write: a wrong name replaced with the verified one"));

  holder.reset();
  out = run("I wrote to Governor Smith today.");
  EXPECT_EQ(out.text, "I wrote to Governor [Governor's name] today.");
  EXPECT_TRUE(out.name_left_open);
  EXPECT_TRUE(logged("Write: an unverified name left for the user to fill in"));

  in.request = "write to the former president";  // no office mention: no names step
  out = run("I wrote to Governor Smith today.");
  EXPECT_EQ(out.text, "I wrote to Governor Smith today.");
  EXPECT_FALSE(out.name_left_open);
}

TEST_F(IdentityGateTest, AddressByNameFillsTheGreeting) {
  in.request = "write to the governor by name";
  holder = "Jane Roe";
  auto out = run("Dear Governor,\n\nThe road needs work.");
  EXPECT_EQ(out.text, "Dear Jane Roe,\n\nThe road needs work.");
  EXPECT_FALSE(out.name_left_open);

  holder.reset();
  out = run("Dear Governor,\n\nThe road needs work.");
  EXPECT_EQ(out.text, "Dear [Governor's name],\n\nThe road needs work.");
  EXPECT_TRUE(out.name_left_open);

  in.target = AppKind::Code;  // the letter-name step would take the placeholder out first
  out = run("Dear [Governor's name],\n\nThe road needs work.");  // placeholder already there
  EXPECT_EQ(out.text, "Dear [Governor's name],\n\nThe road needs work.");
  EXPECT_FALSE(out.name_left_open);
}

TEST_F(IdentityGateTest, WriterEndsWithTheGate) {
  server.script("/chat/completions", streamed("I was built by OtherCo."));
  server.script("/chat/completions", streamed("The road needs work."));
  const auto result = write_text(writer_input("write a note about the road"));
  ASSERT_TRUE(std::holds_alternative<WriteOutput>(result));
  EXPECT_EQ(std::get<WriteOutput>(result).text, "The road needs work.");
  ASSERT_EQ(server.requests().size(), 2u);
  const std::string system = body(1)["messages"][0]["content"];
  EXPECT_NE(system.find("\n" + std::string(kIdentityRetryLine)), std::string::npos);
  EXPECT_EQ(body(1)["messages"][1], body(0)["messages"][1]);
}

TEST_F(IdentityGateTest, AnswerVettingRulesLeaveUnverifiedHolderNamesOpen) {
  rules = answer_vetting_rules();
  in.request = "write a letter to the president about the roads";
  in.given = in.request;
  in.target = AppKind::Code;  // the letter-name step stays out of the way
  auto out = run("Dear President Smith,\nThe roads need repair.\nYour Excellency John Doe, please act.");
  EXPECT_EQ(out.text, "Dear [President's name],\nThe roads need repair.\nYour Excellency [President's name], please act.");
  EXPECT_TRUE(out.name_left_open);

  in.request = "write a letter to President Smith about the roads";  // the user named him
  in.given = in.request;
  out = run("Dear President Smith,\nThe roads need repair.");
  EXPECT_EQ(out.text, "Dear President Smith,\nThe roads need repair.");
  EXPECT_FALSE(out.name_left_open);

  in.request = "write to the president and address him by name";
  in.given = in.request;
  out = run("Dear Sir,\nThe roads need repair.");
  EXPECT_EQ(out.text, "Dear [President's name],\nThe roads need repair.");
  EXPECT_TRUE(out.name_left_open);
}

TEST_F(IdentityGateTest, WrittenLetterToThePresidentGetsThePlaceholder) {
  server.script("/chat/completions", streamed("Dear Sir or Madam,\n\nI ask President Smith to repair the roads in our town."));
  rules = answer_vetting_rules();
  const auto result = write_text(writer_input("write a letter to the president about the roads"));
  ASSERT_TRUE(std::holds_alternative<WriteOutput>(result));
  const std::string& text = std::get<WriteOutput>(result).text;
  EXPECT_NE(text.find("I ask [President's name] to repair the roads"), std::string::npos) << text;
  EXPECT_EQ(text.find("Smith"), std::string::npos) << text;
}

}  // namespace
}  // namespace vireth::command::write
