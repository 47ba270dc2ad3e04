// The small-talk kinds.
#include "text/talk/small_talk.h"

#include <array>
#include <string>
#include <vector>

#include "text/talk/disfluency.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 46> kThanksPhrases = {
    "thanks", "thank you", "thanks a lot", "thank you so much", "thanks so much", "many thanks", "cheers",
    "thanks a million", "thank you very much", "nice one", "good job", "well done", "great job", "perfect thanks",
    "perfect thank you", "awesome thanks", "great thanks", "you're the best", "you are the best",
    "much appreciated", "appreciate it", "i appreciate it", "thanks man", "thanks bro", "thank you sir",
    "thanks boss", "e se", "ese", "nagode", "daalu", "merci", "gracias", "obrigado", "obrigada", "danke", "thx",
    "ty", "love you", "you rock", "brilliant thanks", "that's perfect", "that is perfect", "perfect", "great",
    "awesome", "nice"};

constexpr std::array<std::string_view, 21> kHowAreYouPhrases = {
    "sup", "how far", "whats up", "you good", "what's up", "how's life", "are you ok", "how are you",
    "how you dey", "are you okay", "how do you do", "how's it going", "how's your day", "how is it going",
    "how is your day", "how's everything", "how is everything", "how are you doing", "how have you been",
    "how's your day going", "how is your day going"};

constexpr std::array<std::string_view, 23> kGreetingPhrases = {
    "hi", "yo", "hey", "ola", "hola", "ol\u00E1", "hello", "howdy", "hallo", "sannu", "ndewo", "ekaaro",
    "morning", "evening", "bonjour", "e kaaro", "hi there", "hey there", "greetings", "hello there",
    "good morning", "good evening", "good afternoon"};

constexpr std::array<std::string_view, 21> kOtherSmallTalkPhrases = {
    "ok", "bye", "okay", "cool", "sorry", "my bad", "goodbye", "see you", "alright", "you there", "nevermind",
    "forget it", "good night", "i love you", "never mind", "who are you", "what are you", "see you later",
    "are you there", "what's your name", "what is your name"};

constexpr std::array<std::string_view, 6> kInterjections = {"oh ", "ah ", "well ", "hey ", "ok ", "okay "};
constexpr std::array<std::string_view, 6> kTrailingTails = {" today", " again", " for that", " for this",
                                                            " for the help", " for your help"};
constexpr std::array<std::string_view, 3> kThanksEndingExceptions = {"i", "thank", "thanks"};

// The kind of a phrase of the three lists other than thanks, or none.
SmallTalkKind listed_kind(std::string_view v) {
  if (in_table(kHowAreYouPhrases, v)) return SmallTalkKind::how_are_you;
  if (in_table(kGreetingPhrases, v)) return SmallTalkKind::greeting;
  if (in_table(kOtherSmallTalkPhrases, v)) return SmallTalkKind::other_small_talk;
  return SmallTalkKind::none;
}

// Whether a short text ending in thanks holds no command starter (the thanks words aside).
bool is_thanks_ending(std::string_view v) {
  if (!((v.size() > 6 && v.ends_with(" thanks")) || (v.size() > 9 && v.ends_with(" thank you")))) return false;
  std::vector<std::string_view> words;
  std::size_t from = 0;
  while (from <= v.size()) {
    const std::size_t space = v.find(' ', from);
    const std::size_t to = space == std::string_view::npos ? v.size() : space;
    words.push_back(v.substr(from, to - from));
    from = to + 1;
  }
  if (words.size() >= 7) return false;
  for (const std::string_view w : words) {
    if (in_table(kCommandStarters, w) && !in_table(kThanksEndingExceptions, w)) return false;
  }
  return true;
}

}  // namespace

SmallTalkKind small_talk_kind(std::string_view text) {
  std::string p;
  for (const TalkToken& t : tokenise(text)) {
    if (is_wake_word(t.word) || in_table(kHesitationSounds, t.word)) continue;
    if (!p.empty()) p.push_back(' ');
    p += t.word;
  }
  if (p.empty()) return SmallTalkKind::none;
  std::string_view v = p;
  if (!in_table(kThanksPhrases, v) && listed_kind(v) == SmallTalkKind::none) {
    for (const std::string_view interjection : kInterjections) {
      if (v.size() < 3) break;
      if (v.starts_with(interjection)) v.remove_prefix(interjection.size());
    }
  }
  for (const std::string_view tail : kTrailingTails) {
    while (v.ends_with(tail)) v.remove_suffix(tail.size());
  }
  if (is_thanks_ending(v)) return SmallTalkKind::thanks;
  if (in_table(kThanksPhrases, v)) return SmallTalkKind::thanks;
  return listed_kind(v);
}

std::string_view small_talk_kind_name(SmallTalkKind kind) {
  static constexpr std::array<std::string_view, 5> kNames = {"thanks", "how_are_you", "greeting",
                                                             "other_small_talk", "none"};
  return kNames[static_cast<std::size_t>(kind)];
}

}  // namespace vireth::text::talk
