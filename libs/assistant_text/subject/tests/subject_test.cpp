// Tests of the subject lines: the dictated subject, the draft split, the word facts, the check,
// the clean-up and the compose-field and greeting helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "assistant_text/subject/subject_check.h"
#include "assistant_text/subject/subject_lines.h"

namespace vireth::text::subject {
namespace {

TEST(SubjectLines, DictatedSubjects) {
  struct Case {
    std::string_view request;
    std::optional<std::string> subject;
  };
  const std::string too_long = "email Sam with the subject 1.5 " + std::string(130, 'x');
  const Case cases[] = {
      {"email Ada with the subject line budget review, telling her the numbers", "Budget review"},
      {"email Bob subject line \u2018Q3 update: final\u2019 and say thanks", "Q3 update: final"},
      {"email Bob with the subject \"lunch, maybe\" please", "Lunch, maybe"},
      {"email Bob with the subject \"lunch on friday", "Lunch on friday"},  // no closing mark
      {"send it with the subject 3.5 percent raise. Tell them soon", "3.5 percent raise. Tell them soon"},
      {"tell me about the subject", std::nullopt},
      {"no subjects today", std::nullopt},
      {"email them with the subject telling them no", std::nullopt},
      {"write to Sam, the subject is: Team dinner!", "Team dinner"},
      {too_long, std::nullopt},  // longer than 120 characters
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(dictated_subject(c.request), c.subject) << c.request;
}

TEST(SubjectLines, DraftSplitAndLines) {
  EXPECT_EQ(split_draft_subject("** Subject: ** Team lunch\nHi all"), (DraftSplit{"Team lunch", "Hi all"}));
  EXPECT_EQ(split_draft_subject("**Subject line:** Team lunch\r\n\r\nHi all\r\n"), (DraftSplit{"Team lunch", "Hi all"}));
  EXPECT_EQ(split_draft_subject("Betreff: Termin\nHallo"), (DraftSplit{"Termin", "Hallo"}));
  EXPECT_EQ(split_draft_subject("  Re: lunch\nok  "), (DraftSplit{std::nullopt, "Re: lunch\nok"}));
  EXPECT_EQ(split_draft_subject("Subject:\nHi"), (DraftSplit{std::nullopt, "Hi"}));
  EXPECT_EQ(split_draft_subject(" \n "), (DraftSplit{std::nullopt, ""}));
  EXPECT_EQ(collect_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(collect_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(collect_lines("").empty());
}

TEST(SubjectLines, WordFacts) {
  EXPECT_TRUE(mentions_email("send an e-mail to Bob"));
  EXPECT_TRUE(mentions_email("un courriel pour Luc"));
  EXPECT_FALSE(mentions_email("send a mailbox note"));
  EXPECT_EQ(subject_time_words("can you try again, the printer still jams"), (std::vector<std::string>{"still"}));
  EXPECT_EQ(subject_time_words("it is still broken and still cold, not working anymore"),
            (std::vector<std::string>{"still", "anymore"}));
  EXPECT_EQ(subject_tokens("Ask O'Brien and mary about NASA's (Q3) plan"),
            (std::vector<std::string>{"ask", "nasa", "q3"}));
  const std::vector<std::string> names = {"ada"};
  SubjectWords words = subject_from_words(names, "ada, monday i may");
  std::vector<std::string> out;
  while (auto w = words.next()) out.push_back(*w);
  EXPECT_EQ(out, (std::vector<std::string>{"Ada,", "Monday", "I", "may"}));
}

std::vector<std::string> fault_names(std::string_view candidate, std::string_view request) {
  std::vector<std::string> out;
  for (const SubjectFault f : check_subject_line(candidate, request, "")) out.emplace_back(subject_fault_name(f));
  return out;
}

TEST(SubjectCheck, FaultsInTheirOrder) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(fault_names("   ", "anything"), Names{"empty"});
  EXPECT_EQ(fault_names("Project update", "send the project update for March"), Names{"too_short"});
  EXPECT_EQ(fault_names("Re: Project update for March", "send the project update for March"), Names{"prefix"});
  EXPECT_EQ(fault_names("Quarterly budget review meeting moved to next Thursday afternoon",
                        "the quarterly budget review meeting moved to next Thursday afternoon"),
            (Names{"too_many_words", "too_long"}));
  EXPECT_EQ(fault_names("URGENT: BUDGET REVIEW TODAY", "the budget review today"), (Names{"spammy", "all_caps"}));
  EXPECT_EQ(fault_names("URGENT: BUDGET REVIEW TODAY", "urgent: the budget review today"), Names{"all_caps"});
  EXPECT_EQ(fault_names("Lunch on Friday...", "lunch on Friday"), Names{});
  EXPECT_EQ(fault_names("Lunch on Friday.", "lunch on Friday"), Names{"full_stop"});
  EXPECT_EQ(fault_names("Group notes again", "send it again to the group"), Names{"invented"});
  EXPECT_EQ(fault_names("Printer problem update", "the printer is still broken"), Names{"lost_detail"});
  EXPECT_EQ(fault_names("Hello [Name] here", "hello"), Names{"placeholder"});
  EXPECT_EQ(fault_names("Party plans for us \U0001F389", "party plans for us"), Names{"emoji"});

  const std::vector<SubjectFault> faults = check_subject_line(
      "Quarterly budget review meeting moved to next Thursday afternoon",
      "the quarterly budget review meeting moved to next Thursday afternoon", "");
  SubjectFaultTexts reasons = subject_fault_text(faults);
  EXPECT_EQ(reasons.next(), "it was too long");
  EXPECT_EQ(reasons.next(), "it was too long");
  EXPECT_EQ(reasons.next(), std::nullopt);
  const std::vector<SubjectFault> placeholder = {SubjectFault::all_caps, SubjectFault::placeholder};
  EXPECT_EQ(subject_fault_text(placeholder).next(), "it stated a detail I did not give");
  EXPECT_EQ(word_pieces("it's a-b"), (std::vector<std::string>{"it's", "a", "b"}));
  EXPECT_EQ(word_pieces("a  b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(SubjectCheck, CleanUp) {
  const SubjectContext english{"email Sam about it", true, SpellingStyle::british};
  struct Case {
    std::string_view candidate;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"\"Re: Re: Budget Review For Friday.\"", "Budget review for Friday"},
      {"FWD: \U0001F389 PARTY PLANNING UPDATE!!!", "Party planning update"},
      {"Wait for it...", "Wait for it..."},
      {"i can make it", "I can make it"},
      {"Plans for i and you", "Plans for i and you"},
      {"Budget for USA and McLeod in Q3 on Monday", "Budget for USA and McLeod in Q3 on Monday"},
      {"Notes from NASA", "Notes from nasa"},  // a shouted word the request did not say
      {"New plans for May", "New plans for may"},
      {"\U0001F389 ** \"\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_subject_line(english, c.candidate), c.cleaned) << c.candidate;
  const SubjectContext to_ada{"email Ada about the Q3 numbers", true, SpellingStyle::british};
  EXPECT_EQ(clean_subject_line(to_ada, "Catch Up With Ada On The Q3 Numbers"), "Catch up with Ada on the Q3 numbers");
  EXPECT_EQ(clean_subject_line(to_ada, "catch up with ada"), "Catch up with Ada");
  const SubjectContext french{"", false, SpellingStyle::british};
  EXPECT_EQ(clean_subject_line(french, "Réunion De Lundi"), "Réunion De Lundi");
  const SubjectContext american{"", true, SpellingStyle::american};
  EXPECT_EQ(clean_subject_line(american, "Colour of the new logo"), "Color of the new logo");
}

TEST(SubjectHelpers, FieldLabelsGreetingsAndPhraseWords) {
  for (const std::string_view label : {"Subject", "Subject:", "Add a subject", "Betreff", "Subject line", "Objet du message"}) {
    EXPECT_TRUE(subject_field_label(label)) << label;
  }
  for (const std::string_view label : {"", "Type the subject of your message here", "To"}) {
    EXPECT_FALSE(subject_field_label(label)) << label;
  }
  struct Case {
    std::string_view text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Hi Bob,\nThanks.", "Bob"},  {"hi bob", std::nullopt},        {"Dear Mrs Okafor", "Mrs Okafor"},
      {"Hi all,", std::nullopt},    {"Dear Sir,", std::nullopt},      {"\nHello Ms Ana Maria Lopez,", std::nullopt},
      {"Good morning Ada!", "Ada"}, {"Thanks for the notes.", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(greeting_name(c.text), c.name) << c.text;
  const std::string_view phrases[] = {"prime minister japan"};
  EXPECT_TRUE(phrase_words_match(phrases, "the prime minister of japan"));
  EXPECT_FALSE(phrase_words_match(phrases, "minister of japan prime"));
  EXPECT_FALSE(phrase_words_match({}, "the prime minister of japan"));
  const std::string_view blanks[] = {"   "};
  EXPECT_FALSE(phrase_words_match(blanks, "anything"));
}

}  // namespace
}  // namespace vireth::text::subject
