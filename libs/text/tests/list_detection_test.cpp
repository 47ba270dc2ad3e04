// Tests of the spoken-list decisions: list openers, item starts and unbroken runs.
#include "text/list_detection.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <span>
#include <vector>

namespace vireth::text {
namespace {

// A view of a small ASCII text: words are runs of letters, digits and apostrophes; a sentence
// end or a line break in a gap starts a new segment.
WordView view_of(std::string_view text) {
  WordView v;
  GapMarks gap;
  std::size_t segment = 0;
  std::size_t i = 0;
  auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '\''; };
  while (i < text.size()) {
    const char c = text[i];
    if (is_word(c)) {
      if (!v.words.empty() && (gap.sentence_end || gap.line_break)) ++segment;
      ViewWord w;
      while (i < text.size() && is_word(text[i])) w.text += static_cast<char>(std::tolower(text[i++]));
      w.before = gap;
      w.segment = segment;
      v.words.push_back(w);
      gap = GapMarks{};
      continue;
    }
    if (c == '\n') gap.line_break = true;
    if (c != ' ' && c != '\n') gap.any_mark = true;
    if (c == '.' || c == '!' || c == '?') gap.sentence_end = true;
    if (c == ',' || c == ';' || c == ':' || c == '-') gap.pause = true;
    if (c == ':') gap.colon = true;
    ++i;
  }
  return v;
}

// Position of the first word equal to `word`.
std::size_t at(const WordView& v, std::string_view word) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v.words[i].text == word) return i;
  }
  ADD_FAILURE() << "no word " << word;
  return v.size();
}

TEST(ListDetection, RunHelpers) {
  const WordView v = view_of("buy milk, eggs and bread. then go");
  EXPECT_EQ(word_text(v, 1), "milk");
  EXPECT_EQ(word_text(v, 99), "");
  EXPECT_EQ(run_word_text(v, v.size()), "");
  EXPECT_TRUE(starts_word_run(v, 0));
  EXPECT_FALSE(starts_word_run(v, 1));
  EXPECT_TRUE(starts_word_run(v, 2));  // after the comma
  EXPECT_TRUE(starts_word_run(v, 5));  // a new sentence
  EXPECT_TRUE(starts_word_run(v, v.size()));
  EXPECT_TRUE(is_unbroken_run(v, 2, 3));   // eggs and bread: the first word may start a run
  EXPECT_TRUE(is_unbroken_run(v, 5, 2));   // then go, up to the end
  EXPECT_FALSE(is_unbroken_run(v, 0, 3));  // milk, eggs
  EXPECT_FALSE(is_unbroken_run(v, 5, 3));  // runs past the end
}

TEST(ListDetection, ClassifyItemWord) {
  const WordView v = view_of("of course we buy bread. of milk the cat is here and stuff");
  EXPECT_EQ(classify_item_word(v, v.size(), 0, false), kItemNeverStarts);  // "of" even at a start
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "buy"), false), kItemMayStart);
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "course"), false), kItemContinues);
  EXPECT_EQ(classify_item_word(v, 2, at(v, "buy"), false), kItemNeverStarts);  // past the limit
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "milk"), false), kItemContinues);
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "cat"), true), kItemContinues);   // "cat is"
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "course"), true), kItemMayStart);
  EXPECT_EQ(classify_item_word(v, v.size(), at(v, "stuff"), true), kItemMayStart);  // last word
  EXPECT_EQ(item_can_start(v, v.size(), at(v, "the"), false), kItemMayStart);
}

// What a finder of list openers should give at a word of a text.
struct OpenerCase {
  const char* text;
  const char* at;          // the word asked about
  std::uint8_t status;
  const char* first_item;  // word at item_start ("" for the end)
  std::uint8_t count;      // 0 when uncounted
};

void expect_openers(std::span<const OpenerCase> cases, ListOpener (*find)(const WordView&, std::size_t)) {
  for (const OpenerCase& c : cases) {
    const WordView v = view_of(c.text);
    const ListOpener o = find(v, at(v, c.at));
    EXPECT_EQ(o.status, c.status) << c.text;
    if (o.status == 1) {
      EXPECT_EQ(word_text(v, o.item_start), c.first_item) << c.text;
    }
    if (o.status != 2) {
      EXPECT_EQ(o.counted, c.count != 0 ? 1 : 0) << c.text;
      EXPECT_EQ(o.count, c.count) << c.text;
    }
  }
}

TEST(ListDetection, ListOpeners) {
  const OpenerCase cases[] = {
      {"three things: milk eggs bread", "three", 1, "milk", 3},
      {"three things, milk eggs bread", "three", 1, "milk", 3},
      {"three things we need milk eggs and some bread now ok", "three", 0, "bread", 3},
      {"two big steps. mix it", "two", 1, "mix", 2},
      {"two very big steps. mix it", "two", 2, "", 0},
      {"2 tasks: call", "2", 1, "call", 2},
      {"one thing: call", "one", 2, "", 0},
      {"a couple of tasks: call", "couple", 1, "call", 0},
      {"a couple tasks: call", "couple", 1, "call", 0},
      {"a couple of days ago", "couple", 2, "", 0},
      {"a few ideas: call", "few", 1, "call", 0},
      {"i need: milk", "need", 1, "milk", 0},
      {"i need milk", "need", 2, "", 0},
      {"here is the list, milk and eggs", "list", 1, "milk", 0},
      {"ok. list milk and eggs", "list", 2, "", 0},
      {"list, milk", "list", 1, "milk", 0},
      {"the groceries are milk and eggs", "groceries", 1, "milk", 0},
      {"agenda: budget", "agenda", 1, "budget", 0},
      {"it goes as follows: first", "follows", 1, "first", 0},
      {"he follows: first", "follows", 2, "", 0},
      {"tasks: call mum", "tasks", 1, "call", 0},
      {"ok.\ntasks: call mum", "tasks", 1, "call", 0},
      {"my tasks: call mum", "tasks", 1, "call", 0},
      {"today's tasks include calls", "tasks", 1, "calls", 0},
      {"hard tasks: call mum", "tasks", 2, "", 0},
      {"things to do: call", "things", 1, "call", 0},
      {"the ingredients", "ingredients", 0, "", 0},
      {"tasks", "tasks", 2, "", 0},
  };
  expect_openers(cases, find_list_opener);
}

TEST(ListDetection, OpenerPositions) {
  const WordView v = view_of("three big things we need milk eggs and some bread now ok");
  const ListOpener o = find_list_opener(v, 0);
  EXPECT_EQ(o.after_opener, 3u);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.item_start, 3u + 9u);  // the search stops nine words on
  const WordView w = view_of("things to do today. call");
  EXPECT_EQ(find_list_lead_in(w, 0).after_opener, 3u);
  // A "here is" lead-in runs to the end of its run: its items begin right after it.
  const WordView here = view_of("here is the plan. first we review");
  EXPECT_EQ(find_list_lead_in(here, 0).after_opener, 4u);
  EXPECT_EQ(find_list_lead_in(here, 0).item_start, 4u);
}

TEST(ListDetection, LeadIns) {
  const OpenerCase cases[] = {
      {"here is the plan. first we review", "here", 1, "first", 0},
      {"here's the plan: we review", "here's", 1, "we", 0},
      {"here are three things. first we review", "here", 1, "first", 3},
      {"ok. here are my tasks, call mum", "here", 1, "call", 0},
      {"three things. first", "three", 1, "first", 3},  // an opener is a lead-in
      {"the file here is old. first we go", "here", 2, "", 0},  // not at the start of a run
      {"here is a long line that goes on and on without any break", "here", 2, "", 0},
      {"here we go. first", "here", 2, "", 0},
      {"here is", "here", 2, "", 0},
  };
  expect_openers(cases, find_list_lead_in);
}

TEST(ListDetection, SameResultsFromEightThreads) {
  const WordView v = view_of("here are three things: milk, eggs and bread. then the agenda: x");
  expect_same_from_eight_threads(
      [&] {
        std::vector<std::uint8_t> statuses;
        for (std::size_t p = 0; p < v.size(); ++p) statuses.push_back(find_list_opener(v, p).status);
        return statuses;
      },
      50);
}

}  // namespace
}  // namespace vireth::text
