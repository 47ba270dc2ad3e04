// The subject line of a written e-mail: the subject built from the request, the order of the
// choices, and the short request for the subject alone against the loopback server.
#include "assistant/write/subject_line.h"

#include "assistant/write/tests/write_fixture.h"
#include "core/logging/log.h"

namespace vireth::command::write {
namespace {

using testing::streamed;

TEST(FallbackSubject, BuiltFromTheRequest) {
  struct Case {
    std::string request;
    std::optional<std::string> first_name;
    std::string subject;
  };
  const std::vector<Case> cases = {
      {"Email Sarah thanking her for the flowers.", std::nullopt, "Thank you for the flowers"},
      {"Write to my boss saying that I'll be late for the standup on Monday", std::nullopt,
       "Running late for the standup on Monday"},
      {"email Priya asking her to send me the slides for the workshop", std::nullopt, "Please send me the slides"},
      {"email Dan about lunch", std::nullopt, "Quick note about lunch"},
      {"email Tom saying I won't be able to make it to the dinner on Friday.", std::nullopt,
       "Can't make the dinner on Friday"},
      {"email the team", std::string("Alex"), "Quick note from Alex"},
      {"email the team", std::string("  "), "A quick note for you"},
      {"email the team", std::nullopt, "A quick note for you"},
      {"email Ann on the roundabout closure", std::nullopt, "Quick note about closure"},  // a plain substring test
      {"email Ann about the party at easter in may", std::nullopt, "The party at Easter in may"},
  };
  for (const auto& c : cases) EXPECT_EQ(fallback_subject(c.request, c.first_name, true), c.subject) << c.request;
}

TEST(SubjectRequestText, KeepAndEarlierTryNotes) {
  EXPECT_EQ(subject_request_text(" lunch again ", " Hi Sam,\n\nLunch? ", std::nullopt),
            "My request: lunch again\n\nThe email:\n\"\"\"\nHi Sam,\n\nLunch?\n\"\"\"\n\nWrite its subject line. "
            "Keep \u201cagain\u201d.");
  using text::subject::SubjectFault;
  const SubjectFailure failure{"A very long subject", {SubjectFault::too_long, SubjectFault::all_caps, SubjectFault::too_short}};
  EXPECT_EQ(subject_request_text("lunch", "Body", failure),
            "My request: lunch\n\nThe email:\n\"\"\"\nBody\n\"\"\"\n\nWrite its subject line. (Not \u201cA very long "
            "subject\u201d: it was too long, it was too short.)");
  const SubjectFailure no_fault_text{"Subject", {SubjectFault::all_caps}};
  EXPECT_EQ(subject_request_text("lunch", "Body", no_fault_text),
            "My request: lunch\n\nThe email:\n\"\"\"\nBody\n\"\"\"\n\nWrite its subject line.");
}

class SubjectLineTest : public testing::WriteFixture {
 protected:
  SubjectInput input(std::vector<std::string> candidates) {
    return SubjectInput{"email Dan about lunch on Friday", "", "Hi Dan,\n\nShall we have lunch on Friday?\n\nBest regards,",
                        std::nullopt, true, std::move(candidates), &target, std::make_shared<llm_client::CancelFlag>()};
  }
  log::Capture capture{log::Level::info};
};

TEST_F(SubjectLineTest, APassingCandidateNeedsNoRequest) {
  const auto chosen = choose_subject_line(input({"Lunch on Friday"}));
  EXPECT_EQ(chosen.subject, "Lunch on Friday");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: subject from the answer (3 words)"));
}

TEST_F(SubjectLineTest, ADictatedSubjectWinsOverTheAnswers) {
  auto in = input({"Lunch on Friday"});
  in.request = "email Dan with the subject line Friday plans";
  EXPECT_EQ(choose_subject_line(in).subject, "Friday plans");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SubjectLineTest, NoCandidateAsksOnceForFortyTokens) {
  server.script("/chat/completions", streamed("\n*Subject:* Lunch on Friday\nmore"));
  const auto chosen = choose_subject_line(input({}));
  EXPECT_EQ(chosen.subject, "Lunch on Friday");
  ASSERT_EQ(server.requests().size(), 1u);
  const auto sent = body(0);
  EXPECT_EQ(sent["max_tokens"], 40);
  const std::string user = sent["messages"][1]["content"];
  EXPECT_TRUE(user.ends_with("Write its subject line.")) << user;  // no earlier try without a failure
  EXPECT_TRUE(sent["messages"][0]["content"].get<std::string>().starts_with("You write the subject line of an email"));
}

TEST_F(SubjectLineTest, AFailingCandidateIsNamedInTheRequest) {
  server.script("/chat/completions", streamed("Lunch"));  // too short: built from the request
  const auto chosen = choose_subject_line(input({"Lunch"}));
  EXPECT_EQ(chosen.subject, "Lunch on Friday");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string user = body(0)["messages"][1]["content"];
  EXPECT_TRUE(user.ends_with("(Not \u201cLunch\u201d: it was too short.)")) << user;
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: subject from the answer fails [\"too_short\"]"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: subject built from the request"));
}

TEST_F(SubjectLineTest, CutOffOrFailedRetryFallsBack) {
  server.script("/chat/completions", streamed("Lunch on Friday", "length"));
  EXPECT_EQ(choose_subject_line(input({})).subject, "Lunch on Friday");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: the subject retry gave nothing"));
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: subject built from the request"));
  capture.clear();
  target.provider.base_url = "http://10.0.0.1/v1";
  EXPECT_EQ(choose_subject_line(input({})).subject, "Lunch on Friday");
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget, "Write: the subject retry gave nothing"));
}

TEST_F(SubjectLineTest, CancelledRetryEndsWithoutASubject) {
  auto in = input({});
  in.cancel->set();
  const auto chosen = choose_subject_line(in);
  EXPECT_FALSE(chosen.subject);
  EXPECT_EQ(chosen.outcome, command_outcome_code("cancelled"));
}

TEST_F(SubjectLineTest, ANonEnglishBodyKeepsTheFailedLineCut) {
  server.script("/chat/completions", streamed("x"));
  auto in = input({"Einladung zum gemeinsamen Mittagessen am kommenden Freitag bei uns zu Hause im Garten"});
  in.body = "Hallo Dan,\n\nich lade dich zum Mittagessen ein.\n\nViele Grüße";
  const auto chosen = choose_subject_line(in);
  EXPECT_EQ(chosen.subject, "Einladung zum gemeinsamen Mittagessen am kommenden");
}

}  // namespace
}  // namespace vireth::command::write
