// The dictation phrase suite and the lists test in the front window against the stand-in
// application on the simulated desktop and the manual clock: the words' lines and codes, the cases
// whose outcome depends on what the pipeline made of the phrase, the list checks over plain, rich
// and notes documents, and the comparisons' text forms.
#include "startup/learn_selftest/phrase_suite.h"

#include <gtest/gtest.h>

#include "startup/learn_selftest/lists_front.h"
#include "startup/learn_selftest/tests/selftest_app.h"
#include "text/inline_commands.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using testing::printed_lines;
using testing::SelftestApp;

TEST(PhraseSuiteText, NormaliseTabbedFormAndCleanLines) {
  const std::vector<std::pair<std::string, std::string>> normalised = {
      {"  a  \r\nb\t\rc \n\n", "a\nb\nc"},
      {"\n\n x y \n", "x y"},
      {"", ""},
      {"one\r\n\r\ntwo", "one\n\ntwo"},
  };
  for (const auto& [in, out] : normalised) EXPECT_EQ(normalize_for_compare(in), out) << in;
  const std::vector<std::pair<std::string, std::string>> tabbed = {
      {"1. Buy eggs.", "\t1\tBuy eggs."},
      {"12. Call Ada.\r\n", "\t12\tCall Ada."},
      {"3. Send the deck.\n", "\t3\tSend the deck."},
      {"Today we do three things.", "Today we do three things."},
      {"1.Buy eggs.", "1.Buy eggs."},
      {"a1. Buy", "a1. Buy"},
      {". Buy", ". Buy"},
  };
  for (const auto& [in, out] : tabbed) EXPECT_EQ(tabbed_list_line(in), out) << in;
  EXPECT_EQ(tabbed_list_text("We do:\n1. Buy eggs.\n2. Call Ada."), "We do:\n\t1\tBuy eggs.\n\t2\tCall Ada.");
  std::string_view rest = "\n  First Line \n\n\tSECOND\n  \n";
  EXPECT_EQ(next_clean_line(rest), "first line");
  EXPECT_EQ(next_clean_line(rest), "second");
  EXPECT_EQ(next_clean_line(rest), std::nullopt);
}

TEST(PhraseSuiteText, ListCheckOverPlainRichAndNotesDocuments) {
  const std::vector<std::string_view> items = {"A phone", "A table"};
  struct Case {
    std::string text;
    bool rich, notes, bullets;
    std::optional<std::string_view> header;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"We get:\n1. A phone.\n2. A table", false, false, false, "We get:", true},
      {"We get:\n\n  1. a phone  \n2. A TABLE.\n", false, false, false, "We get:", true},
      {"We get\n1. A phone\n2. A table", false, false, false, "We get:", false},  // the colon is missing
      {"We get:\n1. A phone", false, false, false, "We get:", false},             // an item is missing
      {"We get:\n2. A phone\n1. A table", false, false, false, "We get:", false},
      {"We get:\n\t1\tA phone\n\t2.\tA table", false, false, false, "We get:", false},  // a plain document has markers
      {"We get:\n\t1\tA phone\n\t2.\tA table", true, false, false, "We get:", true},
      {"We get:\nA phone\nA table", true, false, false, "We get:", false},
      {"We get:\nA phone\nA table", true, true, false, "We get:", true},  // the notes application drops the markers
      {"We get:\nA phone\nA table", false, true, false, "We get:", false},
      {"\xE2\x80\xA2 A phone\n\xE2\x80\xA2 A table", false, false, true, std::nullopt, true},
      {"\xE2\x80\xA2\tA phone\n\xE2\x80\xA2\tA table", true, false, true, std::nullopt, true},
      {"1. A phone\n2. A table", false, false, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    notes_front_flag().store(c.notes);
    EXPECT_EQ(check_list_text(c.text, c.rich, c.header, items, c.bullets), c.holds) << c.text << " rich=" << c.rich << " notes=" << c.notes;
  }
  notes_front_flag().store(false);
}

std::vector<std::string> run_suite(SelftestApp& app, std::string_view word) {
  ::testing::internal::CaptureStdout();
  run_dictation_phrase_suite(app.host, app.folder(), word);
  return printed_lines(::testing::internal::GetCapturedStdout());
}

// The line's fields by name.
std::map<std::string, std::string> fields_of(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  for (std::string piece; in >> piece;)
    if (const auto eq = piece.find('='); eq != std::string::npos) out[piece.substr(0, eq)] = piece.substr(eq + 1);
  return out;
}

std::size_t count_names(const std::string& codes) { return static_cast<std::size_t>(std::ranges::count(codes, ',')) + 1; }

TEST(PhraseSuite, WordsThatEndBeforeTheDocument) {
  SelftestApp app("suite-words");
  EXPECT_EQ(run_suite(app, "commands-word"), std::vector<std::string>{"commands-word not_run=all (Windows only)"});
  EXPECT_EQ(run_suite(app, "commands-wordpad"), std::vector<std::string>{"commands-wordpad not_run=all (Windows only)"});
  app.set_binding("transcribe", "ctrl+f1");
  EXPECT_EQ(run_suite(app, "commands"), std::vector<std::string>{"commands not_run=all (no dictation shortcut)"});
  EXPECT_EQ(run_suite(app, "commands-word"), std::vector<std::string>{"commands-word not_run=all (no dictation shortcut)"});
  EXPECT_EQ(app.clock.now(), runtime::Clock::time_point{}) << "nothing opened, nothing waited";
}

TEST(PhraseSuite, PlainDocumentRunsSeventeenCasesWithTheRichOnesNotRun) {
  SelftestApp app("suite-plain");
  app.select("mode_email");
  app.pipeline = [](const std::string& text) {
    const auto outcome = text::apply_inline_commands(text);
    return outcome ? outcome->text : text;
  };
  const auto lines = run_suite(app, "commands-plain");
  ASSERT_EQ(lines.size(), 1U);
  const auto f = fields_of(lines[0]);
  EXPECT_TRUE(lines[0].starts_with("commands-plain cases=17 ")) << lines[0];
  EXPECT_EQ(f.at("codes"),
            "bold_leak,remove_bold,numbered_list,uncaps,vireth_mid,talk_unclear,compound_off,formats_not_ai,inline_free_form,"
            "selfcorrect_vireth,list_no_punct,list_count_first,list_number_then,list_cardinals,list_todo,list_bullets,list_prose");
  const std::string per = f.at("per");
  ASSERT_EQ(per.size(), 17U) << per;
  EXPECT_EQ(per[0], '-');
  EXPECT_EQ(per[1], '-');
  EXPECT_EQ(per[6], '-');
  EXPECT_EQ(per[5], '1') << "the Talk request inserted nothing";
  EXPECT_EQ(per[16], '1') << "the prose stays prose";
  const auto not_run = static_cast<int>(std::ranges::count(per, '-'));
  EXPECT_GE(not_run, 3);
  EXPECT_EQ(f.at("not_run"), std::to_string(not_run));
  EXPECT_EQ(f.at("right"), std::to_string(std::ranges::count(per, '1')));
  EXPECT_EQ(app.selected_mode(), "mode_email") << "the mode selected before is selected again";
  EXPECT_FALSE(learn::learn_trace_on());
}

// What a pipeline that formats spoken lists makes of the six cases.
std::string formatted_list(const std::string& text) {
  static const std::map<std::string, std::string, std::less<>> lists = {
      {"There are three things we are getting today first a phone second a table third a laptop",
       "There are three things we are getting today:\n1. A phone\n2. A table\n3. A laptop"},
      {"There are three things we are getting today number one a phone then a laptop then a table",
       "There are three things we are getting today:\n1. A phone\n2. A laptop\n3. A table"},
      {"There are three things we are getting today one a phone two a table three a laptop",
       "There are three things we are getting today:\n1. A phone\n2. A table\n3. A laptop"},
      {"My to-do list, call the bank, then pay the bill, and finally cook dinner",
       "My to-do list:\n1. Call the bank\n2. Pay the bill\n3. Cook dinner"},
      {"Bullet point milk, bullet point eggs, bullet point bread", "\xE2\x80\xA2 Milk\n\xE2\x80\xA2 Eggs\n\xE2\x80\xA2 Bread"},
  };
  const auto it = lists.find(text);
  return it == lists.end() ? text : it->second;
}

TEST(PhraseSuite, RichDocumentCasesAgainstWhatThePipelineMade) {
  const std::string names =
      "ordinary_new_line,scratch_that,new_paragraph,list_inline,vireth_replace,all_caps,question_kept,delete_last_word,bold_leak,"
      "remove_bold,numbered_list,uncaps,vireth_mid,talk_unclear,compound_off,formats_not_ai,inline_free_form,selfcorrect_vireth,"
      "list_no_punct,list_count_first,list_number_then,list_cardinals,list_todo,list_bullets,list_prose";
  // The pipeline's inline commands and spoken lists; the lists reach the rich document as HTML and
  // come out as its list items.
  const auto inline_and_lists = [](const std::string& text) {
    if (const auto listed = formatted_list(text); listed != text) return listed;
    const auto outcome = text::apply_inline_commands(text);
    return outcome ? outcome->text : text;
  };
  // A free-form edit that was carried out; the prose turned into a list.
  const auto rewritten = [](const std::string& text) -> std::string {
    if (text.starts_with("Meet me at noon.")) return "Let us meet at noon.";
    if (text.starts_with("First, I want")) return "1. I want to thank you all for coming tonight.\n2. We will eat.";
    return text;
  };
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> pipeline;
    std::map<std::string, char> codes;  // by case name
  };
  const std::vector<Case> cases = {
      // The phrases as dictated, but the free-form edit left undone.
      {"unchanged",
       [](const std::string& t) { return t.starts_with("Meet me at noon.") ? std::string("Meet me at noon.") : t; },
       {{"ordinary_new_line", '1'}, {"question_kept", '1'}, {"scratch_that", '0'}, {"inline_free_form", '-'}, {"list_prose", '1'},
        {"talk_unclear", '1'}}},
      {"inline commands and lists", inline_and_lists,
       {{"new_paragraph", '1'}, {"list_inline", '1'}, {"ordinary_new_line", '1'}, {"list_count_first", '1'}, {"list_number_then", '1'},
        {"list_cardinals", '1'}, {"list_todo", '1'}, {"list_bullets", '1'}, {"list_prose", '1'}}},
      {"rewritten", rewritten, {{"inline_free_form", '1'}, {"list_prose", '0'}}},
  };
  for (const auto& c : cases) {
    SelftestApp app("suite-rich");
    app.clear_selected_mode();
    app.pipeline = c.pipeline;
    const auto lines = run_suite(app, "commands");
    ASSERT_EQ(lines.size(), 1U) << c.name;
    const auto f = fields_of(lines[0]);
    EXPECT_TRUE(lines[0].starts_with("commands cases=25 ")) << lines[0];
    EXPECT_EQ(f.at("codes"), names);
    const std::string per = f.at("per");
    ASSERT_EQ(per.size(), 25U);
    std::vector<std::string> order;
    std::istringstream in(names);
    for (std::string name; std::getline(in, name, ',');) order.push_back(name);
    for (const auto& [name, code] : c.codes) {
      const auto at = std::ranges::find(order, name) - order.begin();
      EXPECT_EQ(per[static_cast<std::size_t>(at)], code) << c.name << " " << name << " " << per;
    }
    EXPECT_EQ(app.selected_mode(), "mode_raw") << "with none selected before, the raw mode stays";
    EXPECT_EQ(count_names(f.at("codes")), 25U);
  }
}

TEST(PhraseSuite, ListCasesTakeMarkerlessListsFromTheNotesApplication) {
  SelftestApp app("suite-notes");
  app.put_in_front(60, std::string(kNotesAppId), "Notes");
  const std::map<std::string, std::string> lists = {
      {"There are three things we are getting today first a phone second a table third a laptop",
       "There are three things we are getting today:\nA phone\nA table\nA laptop"},
  };
  app.pipeline = [&](const std::string& text) { return lists.contains(text) ? lists.at(text) : text; };
  const auto chord = *parse_key_combo("cmd+7");
  for (const auto& [app_id, code] : std::vector<std::pair<std::string, char>>{{std::string(kNotesAppId), '1'}, {"sim.editor", '0'}}) {
    app.put_in_front(61, app_id, "Notes");
    const auto result = run_list_cases(app.host, chord, [] { return true; }, normalize_for_compare, true, false);
    ASSERT_EQ(result.codes.size(), 6U);
    EXPECT_EQ(result.codes[0], code) << app_id;
    EXPECT_EQ(result.codes[5], '1') << "the prose case";
  }
  notes_front_flag().store(false);
}

std::vector<std::string> run_lists_front(SelftestApp& app) {
  ::testing::internal::CaptureStdout();
  run_lists_front_test(app.host);
  return printed_lines(::testing::internal::GetCapturedStdout());
}

constexpr std::string_view kListCodes = "codes=list_count_first,list_number_then,list_cardinals,list_todo,list_bullets,list_prose";

TEST(ListsFront, TheWindowMustComeAndTheShortcutParse) {
  {
    SelftestApp app("lists-none");
    unsetenv(kSelftestTitleEnv);
    app.put_in_front(50, "sim.editor", "Notes.txt");
    EXPECT_EQ(run_lists_front(app), (std::vector<std::string>{"lists-front: waiting up to 30 s for the window in front",
                                                              "lists-front not_run=all (the window is not in front)"}));
    EXPECT_EQ(app.clock.now() - runtime::Clock::time_point{}, 30s);
  }
  {
    SelftestApp app("lists-binding");
    setenv(kSelftestTitleEnv, "Notes", 1);
    app.set_binding("transcribe", "alt+left");
    EXPECT_EQ(run_lists_front(app), std::vector<std::string>{"lists-front not_run=all (no dictation shortcut)"});
    EXPECT_EQ(app.clock.now(), runtime::Clock::time_point{});
  }
  unsetenv(kSelftestTitleEnv);
}

TEST(ListsFront, SixListsInAPlainEditorAndAWindowThatLeavesTheFront) {
  setenv(kSelftestTitleEnv, "Notes", 1);
  {
    SelftestApp app("lists-plain");
    app.select("mode_email");
    app.put_in_front(50, "sim.editor", "My Notes.txt");
    app.pipeline = formatted_list;
    const auto lines = run_lists_front(app);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], "lists-front cases=6 right=6 not_run=0 per=111111 " + std::string(kListCodes) + " read=text");
    EXPECT_EQ(app.selected_mode(), "mode_email");
  }
  {
    SelftestApp app("lists-away");
    app.clear_selected_mode();
    app.put_in_front(50, "sim.editor", "My Notes.txt");
    app.pipeline = formatted_list;
    // Another window comes in front with the third list's insertion.
    app.on_insertion = [&](int n) {
      if (n == 3) app.put_in_front(51, "sim.editor", "Other.txt");
    };
    const auto lines = run_lists_front(app);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], "lists-front cases=6 right=2 not_run=3 per=110--- " + std::string(kListCodes) + " read=text");
    EXPECT_EQ(app.selected_mode(), "mode_raw");
  }
  unsetenv(kSelftestTitleEnv);
}

}  // namespace
}  // namespace vireth::learn_selftest
