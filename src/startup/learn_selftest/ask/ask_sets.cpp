// The Ask self-test's question sets: each question with the words a right answer holds.
#include "startup/learn_selftest/ask/ask.h"

namespace vireth::learn_selftest {

std::span<const AskQuestion> fact_questions() {
  static const std::vector<AskQuestion> kFacts = {
      {"what is the capital of France?", {"paris"}},
      {"who wrote Romeo and Juliet?", {"shakespeare"}},
      {"what is 15% of 200?", {"30"}},
      {"how many continents are there?", {"seven", "7"}},
      {"what is the largest planet in our solar system?", {"jupiter"}},
      {"who painted the Mona Lisa?", {"leonardo", "vinci"}},
      {"what is the boiling point of water in Celsius?", {"100"}},
      {"what is the chemical symbol for gold?", {"au"}},
      {"how many days are there in a leap year?", {"366"}},
      {"what is the capital of Japan?", {"tokyo"}},
      {"who was the first person to walk on the moon?", {"armstrong"}},
      {"what is the longest river in Africa?", {"nile"}},
      {"how many legs does a spider have?", {"eight", "8"}},
      {"what is the square root of 81?", {"9", "nine"}},
      {"what year did World War Two end?", {"1945"}},
      {"what is the freezing point of water in Fahrenheit?", {"32"}},
      {"who developed the theory of relativity?", {"einstein"}},
      {"what is the smallest prime number?", {"2", "two"}},
      {"what gas do plants absorb from the air?", {"carbondioxide", "co2"}},
      {"what is the largest ocean on Earth?", {"pacific"}},
      {"what is the capital of Nigeria?", {"abuja"}},
      {"how many minutes are there in an hour?", {"60", "sixty"}},
      {"what is the hardest natural substance?", {"diamond"}},
      {"which planet is known as the Red Planet?", {"mars"}},
      {"what language is spoken in Brazil?", {"portuguese"}},
  };
  return kFacts;
}

std::span<const AskQuestion> howto_questions() {
  static const std::vector<AskQuestion> kHowto = {
      {"how do I boil an egg?", {"egg"}},
      {"why is the sky blue?", {"scatter", "blue"}},
      {"explain how photosynthesis works", {"light", "chlorophyll"}},
      {"how do I make a cup of tea?", {"tea"}},
      {"how does a vaccine work?", {"immune"}},
      {"explain what inflation is", {"price"}},
      {"how do I change a flat tyre?", {"tyre", "tire", "wheel"}},
      {"how do I write a good CV?", {"cv", "resume", "experience"}},
      {"what causes earthquakes?", {"plate", "fault"}},
      {"how do I reset my router?", {"router"}},
      {"explain how a rainbow forms", {"light", "droplet", "rain"}},
      {"how can I sleep better?", {"sleep", "bed"}},
      {"what is the difference between weather and climate?", {"climate"}},
      {"how does compound interest work?", {"interest"}},
      {"how do I save money on groceries?", {"grocer", "food", "shop", "buy"}},
  };
  return kHowto;
}

std::span<const ContextQuestion> context_questions() {
  static const std::vector<ContextQuestion> kContext = {
      {"Dear tenant, from 1 March your monthly rent will rise from 850 pounds to 920 pounds. The increase covers the new "
       "boiler and the higher service charge. Please update your standing order before the end of February.",
       "what is this about?", {"920", "rent"}},
      {"Jollof rice: fry onions in oil, add blended tomatoes and peppers, cook for twenty minutes, stir in washed long "
       "grain rice and stock, cover and simmer on low heat until the rice is soft.",
       "what does this say about the rice?", {"rice"}},
      {"Meeting notes, Tuesday. The product launch has moved to 14 November. Ade owns the press release and Kemi will book "
       "the venue. Budget stays at 4,000 dollars.",
       "when is the launch according to this?", {"14november", "november14", "14thnovember", "november14th"}},
      {"Their going to recieve the package tommorow morning, so please be home before nine.",
       "are there any spelling mistakes in this?", {"receive"}},
      {"Warranty: this kettle has a two-year warranty that covers manufacturing defects. It does not cover water damage, "
       "misuse or normal wear.",
       "does this cover water damage?", {"no", "not", "doesnt"}},
      {"The city museum opens at 9 am and closes at 5 pm on weekdays. On Saturdays it opens from 10 am to 4 pm, and it is "
       "closed on Sundays.",
       "according to this, when does it open on Saturday?", {"10"}},
      {"The Ashanti Empire was a state in what is now Ghana, founded around 1701 by Osei Tutu. Its capital was Kumasi and "
       "its symbol of unity was the Golden Stool.",
       "explain this simply", {"ashanti", "ghana", "kumasi"}},
      {"def add(a, b):\n    return a - b", "what's wrong with this code?", {"subtract", "minus", "insteadof", "plus"}},
      {"Je serai en retard de dix minutes.", "what does this mean?", {"late", "tenminutes"}},
      {"Service notice: the 08:15 train to Leeds is cancelled this morning. Passengers should take the 08:45 service from "
       "platform 3.",
       "what should I do according to this?", {"0845", "845"}},
  };
  return kContext;
}

std::span<const FollowUp> follow_ups() {
  static const std::vector<FollowUp> kFollow = {
      {"what is the capital of France?", "what is its population?", {"million"}, AskWay::Typed},
      {"who wrote Romeo and Juliet?", "what else did he write?", {"hamlet", "macbeth", "othello", "lear"}, AskWay::Typed},
      {"how do I boil an egg?", "how long for a soft one?", {"minute"}, AskWay::Typed},
      {"what is the largest planet in our solar system?", "how many moons does it have?", {"moon"}, AskWay::Typed},
      {"explain what inflation is", "give me an example", {"price", "cost"}, AskWay::Typed},
      {"what is the capital of Japan?", "what is its population?", {"million"}, AskWay::Mic},
      {"who painted the Mona Lisa?", "where is it kept?", {"louvre"}, AskWay::Mic},
      {"what is photosynthesis?", "why is it important?", {"oxygen", "food", "energy"}, AskWay::Mic},
      {"what is the longest river in Africa?", "Vireth, which countries does it flow through?", {"egypt", "sudan", "uganda"},
       AskWay::Talk},
      {"who was the first person to walk on the moon?", "Vireth, what year was that?", {"1969"}, AskWay::Talk},
  };
  return kFollow;
}

}  // namespace vireth::learn_selftest
