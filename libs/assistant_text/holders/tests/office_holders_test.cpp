// The office-holders table: its parser and lookups, the dated answer sentences and the question
// test, on a small table of made-up holders.
#include "assistant_text/holders/office_holders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireth::text::holders {
namespace {

// kind, name, aliases, role, label, holder, since, note, extra, as_of
constexpr std::string_view kTable =
    "kind\tname\taliases\trole\tlabel\tholder\tsince\tnote\textra\tas_of\n"
    "# made-up holders\n"
    "country\tGhana\tghana|iso gh\thos\tpresident\tAma Mensah\t2025-01-07\t\t\t2025-05-01\r\n"
    "country\tSudan\tsudan\thos\tpresident\tOmar Idris\t2021\t\t\t2025-05-01\n"
    "country\tSouth Sudan\tsouth sudan\thos\tpresident\tJohn Deng\t2011\t\t\t2025-05-01\n"
    "country\tXland\txland\thog\tprime minister\tPaul Roe\t2020\t\t\t2025-03-10\n"
    "country\tCanada\tcanada|iso ca\thog\tprime minister\tMark Lane\t2025-03-14\t\t\t2025-05-01\n"
    "title\tthe league\tleague\tchampion\t~\tUnited\t2023-24\t\t\t2025-05-01\n"
    "religion\tCatholic Church\tcatholic church\t\tpope\tLeo Quinn\t2025-05-08\t\t\t2025-05-10\n"
    "company\tAcme\tacme\t\tCEO\tJane Doe\t2019\tShe also chairs the board.\t\t2025-05-01\n"
    "country\tNine\tnine\thos\tpresident\tH\t2020\t\t2025-05-01\n"
    "country\tBlank\tblank\thos\tpresident\t   \t2020\t\t\t2025-05-01\n"
    " # indented\tx\tx\t\tlabel\tH\t\t\t\t2025-05-01\textra\tcolumns\n";

std::vector<HolderRow> table() {
  auto rows = parse_office_holders(kTable);
  for (auto& row : rows)
    if (row.kind == "title") row.label.clear();
  return rows;
}

TEST(OfficeHolders, ParsesRowsAndFindsPlaces) {
  const auto rows = parse_office_holders(kTable);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0].aliases, (std::vector<std::string>{"ghana", "iso gh"}));
  EXPECT_EQ(rows[0].as_of, "2025-05-01");  // the carriage return is gone
  EXPECT_EQ(rows.back().kind, "# indented");  // a blank before "#": no comment
  EXPECT_EQ(alias_entries(" | |Ghana"), std::vector<std::string>{"ghana"});
  EXPECT_EQ(find_place_row(rows, " who leads sudan and south sudan ", "country"), "South Sudan");
  EXPECT_EQ(find_place_row(rows, " president of nowhere ", "country"), std::nullopt);
  EXPECT_EQ(rows_named(rows, "Acme").size(), 1u);

  HolderRow premier_row = rows[0];
  premier_row.label = "Head of Government (Premier)";
  HolderRow chief = rows[0];
  chief.label = "Chief Minister";
  const RowRefs refs = {rows[0], premier_row, chief};
  EXPECT_EQ(presidential_rows(refs).size(), 1u);
  EXPECT_EQ(premier_rows(refs).size(), 2u);
  EXPECT_TRUE(monarch_rows(refs).empty());
}

TEST(OfficeHolders, DatesAndYears) {
  EXPECT_EQ(parse_ymd("2025-05-14T09:30"), (CalendarDate{2025, 5, 14}));
  EXPECT_EQ(parse_ymd(" 2025-5 "), (CalendarDate{2025, 5, 1}));
  EXPECT_EQ(parse_ymd("2025-02-31"), (CalendarDate{2025, 2, 31}));
  for (std::string_view bad : {"2025-13-01", "2025", "2025-05-", "x-05-01", "99999999999999999999-01"})
    EXPECT_EQ(parse_ymd(bad), std::nullopt) << bad;
  std::vector<std::string_view> years;
  std::size_t position = 0;
  const std::string_view text = "in 1999 or 3000 or 20245";
  while (const auto year = next_year_word(text, position)) years.push_back(*year);
  EXPECT_EQ(years, std::vector<std::string_view>{"1999"});
  EXPECT_EQ(strip_leading_the("the league"), "league");
  EXPECT_EQ(strip_leading_the("The Open"), "The Open");
}

TEST(OfficeHolders, AnswerTexts) {
  HolderRow ghana{"country", "Ghana", {}, "hos", "president", "H", "2025-01-07", "", "", "2025-05-01"};
  auto on = holder_answer_text({ghana}, std::nullopt, "2025-06-15");
  EXPECT_EQ(on.text, "As of May 2025, the president of Ghana is H (in office since January 2025).");
  EXPECT_FALSE(on.stale);
  on = holder_answer_text({ghana}, std::nullopt, "2025-07-01");
  EXPECT_EQ(on.text, "As of May 2025, the president of Ghana is H (in office since January 2025). This may have "
                     "changed since then.");
  EXPECT_TRUE(on.stale);
  EXPECT_FALSE(holder_answer_text({ghana}, std::nullopt, "not a date").stale);

  HolderRow pm{"country", "Ghana", {}, "hog", "prime minister", "B", "2021", "", "", "2025-03-10"};
  EXPECT_EQ(holder_answer_text({ghana, pm}, std::nullopt, "2025-03-20").text,
            "As of March 2025, the president of Ghana is H, and the prime minister of Ghana is B.");
  HolderRow small{"country", "eswatini", {}, "hog", "prime minister", "B", "March 2021", "", "", "2025-03-10"};
  EXPECT_EQ(holder_answer_text({small}, "monarch", "2025-03-20").text,
            "Eswatini has no monarch. As of March 2025, the prime minister of eswatini is B.");

  struct Case {
    HolderRow row;
    std::string phrase;
  };
  const Case cases[] = {
      {{"country", "X", {}, "", "Head of Government (Chief Minister of X)", "H", "", "", "", ""},
       "X's Head of Government (Chief Minister of X) is H"},
      {{"country", "X", {}, "", "~{h} leads the order", "H", "", "", "", ""}, "H leads the order"},
      {{"title", "the league", {}, "champion", "", "T", "2023-24", "", "", ""}, "the league is T (2023-24)"},
      {{"title", "the league", {}, "award", "", "T", "2023-24", "", "", ""},
       "the most recent league (2023-24) went to T"},
      {{"title", "the cup", {}, "", "", "T", "2024", "", "", ""}, "the most recent cup (2024) was won by T"},
      {{"body", "", {}, "", "chair", "H", "", "", "", ""}, "the chair is H"},
  };
  for (const auto& c : cases) EXPECT_EQ(holder_phrase(c.row), c.phrase);
  for (const auto& [since, suffix] : std::vector<std::pair<std::string, bool>>{
           {"2021", true}, {"2021-3", false}, {"March 2021", false}, {"2021-03", true}}) {
    HolderRow row = ghana;
    row.since = since;
    EXPECT_EQ(holder_answer_text({row}, std::nullopt, "").text.find("in office since") != std::string::npos, suffix)
        << since;
  }
}

TEST(OfficeHolders, QuestionsAnsweredFromTheTable) {
  const auto rows = table();
  const auto ask = [&](std::string_view q, std::optional<std::string> country = std::nullopt) {
    return holder_question(rows, q, "2025-06-15", country);
  };
  const auto direct = ask("hey um so who is the president of Ghana");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->kind, HolderReplyKind::Direct);
  EXPECT_EQ(direct->text, "As of May 2025, the president of Ghana is Ama Mensah (in office since January 2025).");
  EXPECT_EQ(ask("president of Ghana")->kind, HolderReplyKind::Direct);
  const auto note = ask("what did the president of Ghana say about the budget today");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, HolderReplyKind::Note);
  EXPECT_TRUE(note->text.starts_with("(From Vireth's dated table: As of May 2025, the president of Ghana"));

  for (std::string_view none : {"who was the president of France", "who will be the next president",
                                "who is the vice president of Ghana", "who is the minister of finance of Ghana",
                                "who won the league in 2024", "who is the president"})
    EXPECT_EQ(ask(none), std::nullopt) << none;
  EXPECT_TRUE(ask("who is the prime minister of Canada"));
  EXPECT_TRUE(ask("who won the league")->text.find("United") != std::string::npos);
  EXPECT_TRUE(ask("who won the league in 2023")->text.find("United") != std::string::npos);
  EXPECT_EQ(ask("who is the president", "Ghana")->kind, HolderReplyKind::Direct);

  const auto head_of_state = ask("who is the head of state of Xland");
  ASSERT_TRUE(head_of_state);
  EXPECT_TRUE(head_of_state->text.starts_with("Xland has no monarch. As of March 2025, the prime minister of Xland"));
  EXPECT_TRUE(head_of_state->text.ends_with("This may have changed since then.")) << head_of_state->text;

  const auto by_name = ask("is Mark Lane still prime minister");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(by_name->kind, HolderReplyKind::Note);
  EXPECT_EQ(ask("who is the pope"), std::nullopt);  // an office alone names no religion
  const auto church = ask("who leads the catholic church");
  ASSERT_TRUE(church);
  EXPECT_EQ(church->text, "As of May 2025, the pope of Catholic Church is Leo Quinn (in office since May 2025).");
  EXPECT_EQ(ask("who is the ceo of acme")->text,
            "As of May 2025, the CEO of Acme is Jane Doe (in office since 2019). She also chairs the board.");
  std::string long_question;
  for (int i = 0; i < 31; ++i) long_question += "ghana ";
  EXPECT_EQ(ask("president " + long_question), std::nullopt);
}

}  // namespace
}  // namespace vireth::text::holders
