// Routing on a hand-run clock: the wake word, recall of a taught phrasing, and the rephrase rule
// that teaches the phrasing memory when an edit follows an unclear utterance within 60 s.
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

class RouteTest : public CommandTest {
 protected:
  RoutedUtterance route(std::string_view utterance) { return route_utterance(*services, utterance, 0); }
};

TEST_F(RouteTest, TheRulesReadTheCommandAfterALeadingWakeWord) {
  const auto addressed = route("Vireth, make this bold");
  EXPECT_EQ(addressed.heard, "make this bold");
  EXPECT_EQ(addressed.route.kind, kRouteEdit);
  // Words before the wake word: routed whole.
  EXPECT_EQ(route("so Vireth make this bold").heard, "so Vireth make this bold");
  // A mis-heard "write" is put right before the rules read it.
  const auto write = route("right an email to Sam");
  EXPECT_EQ(write.heard, "write an email to Sam");
  EXPECT_EQ(write.route.kind, kRouteWrite);
}

TEST_F(RouteTest, AnEditAfterAnUnclearUtteranceTeachesTheMemoryWithinSixtySeconds) {
  const struct {
    std::string unclear, edit;
    std::chrono::microseconds after;
    bool learns;
  } cases[] = {
      {"do the thing with the text", "make it bold", 59s, true},
      {"do the thing with the text", "make it bold", 60s, true},
      {"do the thing with the text", "make it bold", 61s, false},
      {"do the thing with the text", "make it bold", 60s + 1us, false},
  };
  for (const auto& c : cases) {
    save_phrasing_memory(dir, {});
    ASSERT_EQ(route(c.unclear).route.kind, kRouteUnclear);
    world.clock_.advance(c.after);
    route(c.edit);
    const auto memory = stored_memory();
    if (c.learns) {
      EXPECT_EQ(memory, (std::vector<PhrasingEntry>{{"do the thing with the text", c.edit, unix_now}}))
          << c.after.count();
    } else {
      EXPECT_TRUE(memory.empty()) << c.after.count() << " " << c.edit;
    }
    // The note is used up by the first edit route: a second one teaches nothing.
    save_phrasing_memory(dir, {});
    route("make it italic");
    EXPECT_TRUE(stored_memory().empty());
  }
}

TEST_F(RouteTest, AnEditOfTheNotedWordsInAnotherCaseTeachesNothing) {
  save_phrasing_memory(dir, {});
  note_last_utterance(*services, "MAKE IT BOLD!");
  ASSERT_EQ(route("make it bold").route.kind, kRouteEdit);
  EXPECT_TRUE(stored_memory().empty());
  // The note was used up.
  route("make it italic");
  EXPECT_TRUE(stored_memory().empty());
}

TEST_F(RouteTest, ARememberedPhrasingIsRoutedAsItsCanonicalRequest) {
  save_phrasing_memory(dir, {{"banana", "make it bold", 1}});
  const auto routed = route("Banana!");
  EXPECT_EQ(routed.heard, "make it bold");
  EXPECT_EQ(routed.route.kind, kRouteEdit);
}

TEST_F(RouteTest, WithLearningOffNothingIsRecalledNotedOrLearned) {
  save_phrasing_memory(dir, {{"banana", "make it bold", 1}});
  route("do the thing with the text");  // noted while learning is on
  change([](auto& s) { s.learn_from_edits = false; });
  EXPECT_EQ(route("banana").heard, "banana");
  route("make it bold");  // takes the old note, teaches nothing
  route("wibble wobble");
  change([](auto& s) { s.learn_from_edits = true; });
  route("make it italic");  // no note was left
  EXPECT_EQ(stored_memory(), (std::vector<PhrasingEntry>{{"banana", "make it bold", 1}}));
}

}  // namespace
}  // namespace vireth::command
