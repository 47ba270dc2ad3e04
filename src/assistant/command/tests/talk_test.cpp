// The Talk dispatcher on the simulated desktop: small-talk replies and their rotation, the heard
// text's cut, the card notice for an unclear utterance in a session, the route cache, reading
// aloud, questions about the assistant or the selection, and the inline command with no field.
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "learning/docs_reader/page_reading.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TalkText, HeardTextCutsAtSixtyCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  make it bold \n", "make it bold"},
      {repeated("a", 60), repeated("a", 60)},
      {repeated("a", 61), repeated("a", 57) + "\u2026"},
      {" " + repeated("\u00e9", 61) + " ", repeated("\u00e9", 57) + "\u2026"},  // characters, not bytes
      {repeated("\u00e9", 60), repeated("\u00e9", 60)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(heard_text(c.in), c.out) << c.in;
}

TEST(TalkText, SmallTalkRepliesAndTheThanksRotation) {
  const std::optional<std::string> ann = "Ann", none;
  EXPECT_EQ(small_talk_reply(0, ann), "Anytime, Ann.");
  EXPECT_EQ(small_talk_reply(0, none), "Anytime.");
  EXPECT_EQ(small_talk_reply(1, ann), "Doing well, thanks for asking. Ready when you are.");
  EXPECT_EQ(small_talk_reply(2, ann), "Hello, Ann. What shall we write?");
  EXPECT_EQ(small_talk_reply(2, none), "Hello! What shall we write?");
  EXPECT_EQ(small_talk_reply(7, ann), "Glad it helped.");
  const char* rotation[] = {"Anytime.", "Happy to help.", "Glad it helped."};
  for (std::uint64_t n = 0; n < 6; ++n) EXPECT_EQ(thanks_reply(none, n), rotation[n % 3]) << n;
}

TEST(TalkText, QuestionsThatReferToTheLastDictation) {
  EXPECT_TRUE(refers_to_last_dictation("Is WHAT I JUST WROTE polite?"));
  EXPECT_TRUE(refers_to_last_dictation("summarise the last thing i wrote"));
  EXPECT_FALSE(refers_to_last_dictation("what is the time"));
}

class TalkTest : public CommandTest {
 protected:
  CommandResult talk(std::string_view utterance, CommandCapture capture = {}, std::uint8_t kind = kTalkDictateKey) {
    return run_talk(*services, std::move(capture), utterance, kind);
  }
  // Sends edit routes to a runner that notes what it was given.
  void note_runs() {
    services->run_command_plan = [this](CommandRunRequest r) {
      runs.push_back(std::move(r));
      CommandResult result;
      result.outcome = outcome::kBold;
      return result;
    };
  }
  LastInsertion dictated(std::string text) {
    LastInsertion r;
    r.dictation_id = 3;
    r.text = std::move(text);
    r.pid = 100;
    r.time = world.clock_.now();
    return r;
  }
  std::vector<CommandRunRequest> runs;
};

TEST_F(TalkTest, ThankYouThreeTimesRotatesTheRepliesWithTheFirstName) {
  change([](auto& s) { s.updates_first_name = settings::PrivateText("Ann"); });
  std::vector<std::string> replies;
  for (int i = 0; i < 3; ++i) {
    const auto r = talk("Thank you!");
    EXPECT_EQ(r.outcome, outcome::kSmallTalk);
    EXPECT_EQ(r.name, "Ann");
    replies.push_back(r.reply.value_or(""));
  }
  EXPECT_EQ(replies, (std::vector<std::string>{"Anytime, Ann.", "Happy to help.", "Glad it helped."}));
}

TEST_F(TalkTest, GreetingWithoutAName) {
  const auto r = talk("hello");
  EXPECT_EQ(r.outcome, outcome::kSmallTalk);
  EXPECT_EQ(r.name, std::nullopt);
  EXPECT_EQ(r.reply, "Hello! What shall we write?");
}

TEST_F(TalkTest, BlankUtteranceIsEmptyAndPutsTheClipboardBack) {
  auto& pb = sim.platform().pasteboard();
  CommandCapture capture;
  textops::PasteboardRestore saved;
  saved.items = {platform::PasteboardItem{{{platform::kPlainTextType, "the user's words"}}}};
  saved.state = textops::PasteboardRestore::State::Written;
  saved.change_count = textops::write_text_to_pasteboard(pb, "the copied selection", std::nullopt, std::nullopt, true);
  capture.saved_clipboard = saved;
  const auto r = talk(" \t ", capture);
  EXPECT_EQ(r.outcome, outcome::kEmpty);
  EXPECT_EQ(textops::pasteboard_plain_text(pb), "the user's words");

  // A clipboard the user changed meanwhile is left alone.
  saved.change_count = textops::write_text_to_pasteboard(pb, "copied", std::nullopt, std::nullopt, true);
  textops::write_text_to_pasteboard(pb, "the user copied this later", std::nullopt, std::nullopt, false);
  capture.saved_clipboard = saved;
  talk("hello", capture);
  EXPECT_EQ(textops::pasteboard_plain_text(pb), "the user copied this later");
}

TEST_F(TalkTest, UnheardWordsGiveTheCutHeardText) {
  const auto word = repeated("x", 61);
  const auto r = talk(word);
  EXPECT_EQ(r.outcome, outcome::kNotHeard);
  EXPECT_EQ(r.heard, repeated("x", 57) + "\u2026");
  EXPECT_EQ(r.guess, std::nullopt);
}

TEST_F(TalkTest, UnclearWhileTheCardIsMinimisedReopensItWithTheNotice) {
  open_card(answer_card::CardState::minimised);
  const auto r = talk("banana");
  EXPECT_EQ(r.outcome, outcome::kAnswered);
  const auto card = card_now();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->state, answer_card::CardState::open);
  EXPECT_EQ(card->inline_notice, "not_heard");
  EXPECT_EQ(card->state_since, world.clock_.now());
  ASSERT_EQ(events("answer-card-state").size(), 2u);  // the refresh, then the windows told it is open
  EXPECT_EQ(events("answer-card-state")[1].payload, (wire::OrderedJson{{"state", "open"}}));
}

TEST_F(TalkTest, LongerWordsThatResembleNoEditAreAsked) {
  const auto r = talk("the weather is lovely today");
  EXPECT_EQ(r.outcome, outcome::kEditorNotSetUp);  // Ask without an editor model
  EXPECT_EQ(card_now()->question, "the weather is lovely today");
}

TEST_F(TalkTest, EditsGoToTheRunnerAndCloseTheCard) {
  note_runs();
  open_card(answer_card::CardState::open);
  const auto r = talk("Vireth, make this bold", {}, kTalkTalkKey);
  EXPECT_EQ(r.outcome, outcome::kBold);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].utterance, "make this bold");
  EXPECT_EQ(runs[0].kind, kTalkTalkKey);
  EXPECT_TRUE(std::holds_alternative<text::RecognitionSteps>(runs[0].parsed));
  EXPECT_FALSE(card_now().has_value());
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::talk", "Talk: edit (field 0, card 1)"));
}

TEST_F(TalkTest, NamingTheAssistantAsksUnlessItIsAnEditCommand) {
  note_runs();
  talk("who made Vireth");
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::talk",
                               "Talk: a question about Vireth itself; answered from its facts"));
  EXPECT_EQ(card_now()->question, "who made Vireth");
  EXPECT_TRUE(runs.empty());
}

TEST_F(TalkTest, RouteCacheIsUsedOnlyForTheSameWordsAndStateWithinThirtySeconds) {
  note_runs();
  const struct {
    std::string utterance;
    bool selected, field;
    std::chrono::seconds age;
    bool reused;
  } cases[] = {
      {"make it bold", false, false, 29s, true},
      {"make it bold", false, false, 30s, false},
      {"make it bolder", false, false, 0s, false},
      {"make it bold", true, false, 0s, false},
      {"make it bold", false, true, 0s, false},
  };
  for (const auto& c : cases) {
    runs.clear();
    // The dictation task routed the words as small talk: a reused route answers so.
    put_route_cache({{Route{.kind = kRouteSmallTalk, .small_talk = text::talk::SmallTalkKind::how_are_you}, c.utterance}, c.utterance, c.selected,
                     c.field, world.clock_.now()});
    world.clock_.advance(c.age);
    const auto r = talk("make it bold");
    EXPECT_EQ(r.outcome == outcome::kSmallTalk, c.reused) << c.utterance << " " << c.age.count();
    EXPECT_EQ(runs.size(), c.reused ? 0u : 1u);
  }
}

TEST_F(TalkTest, ReadingAloudTakesTheSelectionOrTheCurrentLastDictation) {
  EXPECT_EQ(talk("read it aloud").outcome, outcome::kHighlightFirst);
  std::vector<std::string> read;
  services->start_read_aloud = [&](const std::string& t) {
    read.push_back(t);
    return true;
  };
  records.remember_last_insertion(dictated("see you at noon"));
  EXPECT_EQ(talk("read it aloud").outcome, outcome::kReadingAloud);
  CommandCapture selected;
  selected.start_selection = textops::SelectionRead{textops::SelectionRead::Kind::Text, "the selected words", std::nullopt, false};
  talk("read it aloud", selected);
  EXPECT_EQ(read, (std::vector<std::string>{"see you at noon", "the selected words"}));
  services->start_read_aloud = [](const std::string&) { return false; };
  EXPECT_EQ(talk("read it aloud").outcome, outcome::kVoiceUnavailable);
}

TEST_F(TalkTest, QuestionsTakeTheSelectionOrTheLastDictationAsTheirHighlight) {
  CommandCapture selected;
  selected.start_selection = textops::SelectionRead{textops::SelectionRead::Kind::Text, "carpe diem", std::nullopt, true};
  talk("what does this mean", selected);
  EXPECT_EQ(card_now()->highlight, (answer_card::AskHighlight{"carpe diem", answer_card::HighlightSource::Selection}));
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::talk",
                               "Ask: a highlight was read (Clipboard); the question is about it"));

  talk("what is the capital of France", selected);
  EXPECT_EQ(card_now()->highlight, std::nullopt);
  EXPECT_TRUE(capture.contains(log::Level::info, "vireth_app_lib::command::talk",
                               "Ask: a highlight was read (Clipboard); the question is not about it: left out"));

  records.remember_last_insertion(dictated("Dear Sam, see you soon"));
  talk("which words in what i just wrote are rude");
  EXPECT_EQ(card_now()->highlight,
            (answer_card::AskHighlight{"Dear Sam, see you soon", answer_card::HighlightSource::LastDictation}));
}

TEST_F(TalkTest, StopEndsSpeechAndThePageReading) {
  const auto before = voice::READING_COUNTER.load();
  auto& page = docs_reader::page_reading_state();
  page.active = true;
  page.stop_requested = false;
  EXPECT_EQ(talk("stop talking").outcome, outcome::kVoiceStopped);
  EXPECT_EQ(voice::READING_COUNTER.load(), before + 1);
  EXPECT_TRUE(page.stop_requested.load());
  page.active = false;
  page.stop_requested = false;
}

TEST_F(TalkTest, InlineCommandWithNoFieldEndsOnTheCard) {
  const auto r = talk("See you at noon. Vireth, make it more formal.", {}, kTalkTalkKey);
  EXPECT_EQ(r.outcome, outcome::kWriteNoField);
  const auto card = card_now();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->answer, "See you at noon.");  // the AI run's text (its stand-in leaves it as it is)
  EXPECT_TRUE(card->done);
  EXPECT_EQ(card->note, std::nullopt);  // the note byte 2: no note

  // Sent to a field: the AI run's result is the result.
  std::vector<std::string> pasted;
  services->paste_with_readback = [&](const std::string& t) {
    pasted.push_back(t);
    return true;
  };
  EXPECT_EQ(talk("See you at noon. Vireth, make it more formal.", {}, kTalkTalkKey).outcome, outcome::kNotHeard);
  EXPECT_EQ(pasted, (std::vector<std::string>{"See you at noon."}));
}

}  // namespace
}  // namespace vireth::command
