// Tests of the quick-edit gate, the tone fallback and the dictated quick edit with its vetoes.
#include "text/quick_edits.h"

#include <gtest/gtest.h>

#include "text/tests/eight_threads.h"

#include <algorithm>
#include <vector>

namespace vireth::text {
namespace {

bool same(const std::optional<QuickEdit>& a, const std::optional<QuickEdit>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return std::equal(a->begin(), a->end(), b->begin(), b->end(), same_edit_step);
}

const InstructionStep* only_instruction(const std::optional<QuickEdit>& edit) {
  if (!edit || edit->size() != 1) return nullptr;
  return std::get_if<InstructionStep>(&edit->front());
}

TEST(QuickEdits, MatchQuickEdit) {
  struct Case {
    const char* text;
    bool quick;
  };
  const Case cases[] = {
      {"make it shorter", true},
      {"make it shorter?", false},
      {"make it shorter\uFF1F", false},
      {"\u00BFpuedes hacerlo m\u00E1s corto", false},
      {"shorten", true},
      {"fix this", true},
      {"shorter", false},
      {"formal", false},
      {"more formal", true},
      {"please make it shorter", true},
      {"ok so make it shorter", true},
      {"could you make it shorter", false},
      {"so can you make it shorter", false},
      {"kannst du es k\u00FCrzer machen", false},
      {"translate it into French", true},
      {"into French", false},
      {"delete the word banana", true},
      {"delete the words one two three four five six seven", false},
      {"the weather is nice today", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(match_quick_edit(c.text).has_value(), c.quick) << c.text;
  const std::optional<QuickEdit> more_formal = match_quick_edit("more formal");
  const InstructionStep* formal = only_instruction(more_formal);
  ASSERT_NE(formal, nullptr);
  EXPECT_EQ(formal->label, "Make it more formal.");
}

TEST(QuickEdits, ToneFallback) {
  const std::optional<QuickEdit> more_casual = quick_edit_or_tone_command("more casual");
  const InstructionStep* casual = only_instruction(more_casual);
  ASSERT_NE(casual, nullptr);
  EXPECT_EQ(casual->label, "Make it more casual.");
  EXPECT_EQ(casual->register_, 1);
  EXPECT_FALSE(quick_edit_or_tone_command("scratch that").has_value());
  EXPECT_FALSE(quick_edit_or_tone_command("see you tomorrow").has_value());
}

TEST(QuickEdits, DictatedQuickEdit) {
  struct Case {
    const char* text;
    bool quick;
  };
  const Case cases[] = {
      {"make it shorter", true},
      {"and then make it shorter", true},
      {"ok", false},
      {"please make it shorter", false},
      {"make it shorter?", false},
      {"make it \u201Cshorter\u201D", false},
      {"I think it is shorter", false},
      {"make sure the list is shorter", false},
      {"make it shorter tomorrow", false},
      {"make it shorter for them", false},
      {"thank you make it shorter", false},
      {"Dear John, make it shorter", false},
      {"make it shorter, Mary Jane", false},
      {"Now, make it shorter", true},
      {"make it shorter one two three four five six seven eight nine ten eleven twelve thirteen fourteen", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_dictated_quick_edit(c.text).has_value(), c.quick) << c.text;
  }
  EXPECT_TRUE(same(parse_quick_command("and then make it shorter"),
                   match_quick_edit("make it shorter")));
}

TEST(QuickEdits, Vetoes) {
  const std::vector<std::string> sure = {"ok", "make", "sure"};
  EXPECT_TRUE(is_make_sure_phrase(sure, 1));
  EXPECT_FALSE(is_make_sure_phrase(sure, 0));
  EXPECT_FALSE(is_make_sure_phrase(std::vector<std::string>{"make"}, 0));
  EXPECT_TRUE(has_non_command_word(std::vector<std::string>{"shorten", "it", "later"}));
  EXPECT_FALSE(has_non_command_word(std::vector<std::string>{"shorten", "it"}));
  EXPECT_TRUE(has_courtesy_pair(std::vector<std::string>{"thanks", "for"}));
  EXPECT_TRUE(has_courtesy_pair(std::vector<std::string>{"it", "for", "the"}));
  EXPECT_FALSE(has_courtesy_pair(std::vector<std::string>{"for", "clarity"}));
  EXPECT_TRUE(has_name_piece("Hello Anna, shorten it"));
  EXPECT_FALSE(has_name_piece("Hello Anna shorten it"));
  EXPECT_FALSE(has_name_piece("Okay Anna, shorten it"));
  EXPECT_FALSE(has_name_piece("shorten it, please do it now"));
  EXPECT_FALSE(has_name_piece("Shorten It, thanks"));

  const PhraseLexicon& lex = phrase_lexicon();
  const std::vector<std::string> words = {"make", "it", "a", "bit", "more", "formal", "now"};
  std::size_t pos = 0;
  EXPECT_EQ(next_content_word(words, pos, lex), "formal");
  EXPECT_EQ(next_content_word(words, pos, lex), std::nullopt);
}

TEST(QuickEdits, SameResultsFromEightThreads) {
  const std::vector<std::string> inputs = {"make it shorter", "more formal", "Dear John, shorten it",
                                           "and then fix this", "translate it into German"};
  // Results compared step by step with same_edit_step.
  struct Compared {
    std::optional<QuickEdit> edit;
    bool operator==(const Compared& other) const { return same(edit, other.edit); }
  };
  expect_same_from_eight_threads(
      inputs, [](const std::string& s) { return Compared{find_dictated_quick_edit(s)}; }, 20);
}

}  // namespace
}  // namespace vireth::text
