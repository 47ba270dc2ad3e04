// The dictation phrase suite (see phrase_suite.h).
#include "startup/learn_selftest/phrase_suite.h"

#include <fmt/format.h>

#include "core/settings/builtin_modes.h"
#include "learning/learn/decision.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/shortcuts.h"
#include "startup/learn_selftest/targets.h"
#include "text/inline_commands.h"
#include "text/utf8_chars.h"
#include "textops/focus.h"
#include "textops/pasteboard.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

struct PhraseRow {
  std::string_view name;
  std::string_view dictated;
  std::optional<std::string_view> expected;  // none: what the inline commands make of the dictated text
};

const std::vector<PhraseRow> kPhraseTable = {
    {"ordinary_new_line", "I need a new line of credit for the shop.", "I need a new line of credit for the shop."},
    {"scratch_that", "Meet at noon. Scratch that. Meet at three.", "Meet at three."},
    {"new_paragraph", "Dear team. New paragraph. See you Friday.", std::nullopt},
    {"list_inline", "Today we do three things. First buy eggs, second call Ada, third send the deck.", std::nullopt},
    {"vireth_replace", "See you Friday at the office. Vireth, replace Friday with Monday.", "See you Monday at the office."},
    {"all_caps", "Please bring the slides. Make this all caps.", "PLEASE BRING THE SLIDES."},
    {"question_kept", "Can you make that bold?", "Can you make that bold?"},
    {"delete_last_word", "We ship on Friday. Delete the last word.", "We ship on."},
};
constexpr std::array<std::string_view, 6> kGroupA = {"bold_leak", "remove_bold", "numbered_list", "uncaps", "vireth_mid", "talk_unclear"};
constexpr std::array<std::string_view, 5> kGroupB = {"compound_off", "formats_not_ai", "inline_free_form", "selfcorrect_vireth",
                                                     "list_no_punct"};

// Without trailing colons and periods.
std::string_view without_trailing_marks(std::string_view s) {
  while (!s.empty() && (s.back() == ':' || s.back() == '.')) s.remove_suffix(1);
  return s;
}
std::string_view without_trailing_periods(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}
std::string lower(std::string_view s) { return text::lowercase_full(s); }

std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// The copied HTML as lower-cased text: tags dropped, the three entities decoded, white space collapsed.
std::string html_as_text(std::string_view html) {
  std::string plain;
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) plain += c;
  }
  replace_all(plain, "&nbsp;", " ");
  replace_all(plain, "&#39;", "'");
  replace_all(plain, "&amp;", "&");
  std::string collapsed;
  bool space = false;
  for (const char c : plain) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    if (space && !collapsed.empty()) collapsed += ' ';
    space = false;
    collapsed += c;
  }
  if (space && !collapsed.empty()) collapsed += ' ';
  return lower(collapsed);
}

bool front_mode_case_passes(const ListCase& c, std::string_view html) {
  const std::string lowered = lower(html);
  const auto ol = occurrences(lowered, "<ol"), ul = occurrences(lowered, "<ul"), li = occurrences(lowered, "<li");
  const std::string plain = html_as_text(html);
  const bool header_ok = !c.header || plain.find(std::string(without_trailing_marks(lower(*c.header)))) != std::string::npos;
  if (c.items.empty()) return ol == 0 && ul == 0 && header_ok;
  const bool kind_ok = c.bullets ? (ul == 1 && ol == 0) : (ol == 1 && ul == 0);
  if (!kind_ok || li != c.items.size() || !header_ok) return false;
  for (const auto item : c.items)
    if (plain.find(lower(item)) == std::string::npos) return false;
  return true;
}

void wait(const SelftestHost& host, runtime::Clock::duration d) { host.clock->sleep_for(d); }

std::string read_document(const SelftestHost& host) {
  return read_focused_text_by_ranges(host.platform->desktop()).value_or("");
}

// One run of the suite over its document.
class Suite {
 public:
  Suite(const SelftestHost& host, std::string title, bool rich, KeyChord transcribe, std::optional<KeyChord> talk)
      : host_(host), title_(std::move(title)), rich_(rich), transcribe_(std::move(transcribe)), talk_(std::move(talk)) {}

  std::string phrase_table() {
    std::string codes;
    for (const auto& row : kPhraseTable) codes += code(run_phrase_row(row));
    return codes;
  }
  std::string group_a() {
    std::string codes;
    for (const auto name : kGroupA) codes += code(run_case(name));
    return codes;
  }
  std::string group_b() {
    std::string codes;
    for (const auto name : kGroupB) codes += code(run_case(name));
    return codes;
  }
  void add_list_cases(const ListCasesResult& r) {
    right_ += r.right;
    not_run_ += r.not_run;
  }
  int right() const { return right_; }
  int not_run() const { return not_run_; }

 private:
  enum class Outcome { Pass, Fail, NotRun };
  char code(Outcome o) {
    if (o == Outcome::Pass) ++right_;
    if (o == Outcome::NotRun) ++not_run_;
    return o == Outcome::Pass ? '1' : o == Outcome::Fail ? '0' : '-';
  }
  static Outcome pass_if(bool ok) { return ok ? Outcome::Pass : Outcome::Fail; }

  bool front() const { return front_title_is(host_, title_); }
  ShortcutRowStats dictate(std::string_view words, runtime::Clock::duration after = 700ms) {
    ShortcutRowStats stats;
    binding_dictation_round(host_, "transcribe", transcribe_, std::string(words), stats);
    wait(host_, after);
    return stats;
  }
  std::string text() const { return normalize_for_compare(read_document(host_)); }

  Outcome run_phrase_row(const PhraseRow& row) {
    if (!front()) return Outcome::NotRun;
    clear_document(host_);
    std::string expected;
    if (row.expected) {
      expected = *row.expected;
    } else {
      const auto outcome = text::apply_inline_commands(row.dictated);
      expected = outcome ? outcome->text : std::string(row.dictated);
    }
    const auto stats = dictate(row.dictated, 600ms);
    const std::string reading = normalize_for_compare(read_document(host_));
    const std::string tabbed = tabbed_list_text(expected);
    const bool matches = reading == normalize_for_compare(expected) ||
                         (tabbed != expected && reading == normalize_for_compare(tabbed));
    return pass_if(stats.pasted == 1 && matches);
  }

  Outcome run_case(std::string_view name) {
    if (!front()) return Outcome::NotRun;
    if (name == "bold_leak") return bold_leak();
    if (name == "remove_bold") return remove_bold();
    if (name == "numbered_list") return numbered_list();
    if (name == "uncaps") return uncaps();
    if (name == "vireth_mid") return dictate_and_read("We meet at noon on Monday. Vireth, make this all caps.", "WE MEET AT NOON ON MONDAY.");
    if (name == "talk_unclear") return talk_unclear();
    if (name == "compound_off") return compound_off();
    if (name == "formats_not_ai") return formats_not_ai();
    if (name == "inline_free_form") return inline_free_form();
    if (name == "selfcorrect_vireth")
      return dictate_and_read("Meet me on Tuesday at the office. Oh no, Vireth replaced Tuesday with Friday.",
                              "Meet me on Friday at the office.");
    return list_no_punct();
  }

  Outcome dictate_and_read(std::string_view words, std::string_view expected) {
    clear_document(host_);
    dictate(words);
    return pass_if(text() == expected);
  }

  // Into the cleared document, then everything selected: the any-style reading of it.
  std::optional<textops::FormatFlags> dictate_then_any_styles(std::string_view words) {
    clear_document(host_);
    dictate(words);
    select_all_text(host_);
    return selection_any_styles(host_);
  }

  Outcome bold_leak() {
    if (!rich_) return Outcome::NotRun;
    const auto first = dictate_then_any_styles("The launch is Friday. Vireth, make this bold.");
    run_key_action(host_, KeyAction{.kind = KeyAction::Kind::RightThenReturn});
    wait(host_, 250ms);
    dictate("This line stays plain.");
    const auto second = styles_before_caret(host_, 22);
    return pass_if(first && first->bold && second && !second->flags.any() && !second->mixed);
  }

  Outcome remove_bold() {
    if (!rich_) return Outcome::NotRun;
    const auto first = dictate_then_any_styles("Ship it on Friday. Vireth, bold Friday.");
    dictate("Remove the bold.");
    const auto second = selection_any_styles(host_);
    return pass_if(first && first->bold && second && !second->bold && text() == "Ship it on Friday.");
  }

  Outcome numbered_list() {
    clear_document(host_);
    dictate("Today we do three things. First, buy eggs. Second, call Ada. Third, send the deck.");
    const std::string t = text();
    if (!rich_) return pass_if(t == "Today we do three things.\n1. Buy eggs.\n2. Call Ada.\n3. Send the deck.");
    return pass_if(t.starts_with("Today we do three things.\n") && t.find("\t1\tBuy eggs.") != std::string::npos &&
                   t.find("\t2\tCall Ada.") != std::string::npos && t.find("\t3\tSend the deck.") != std::string::npos);
  }

  Outcome uncaps() {
    clear_document(host_);
    dictate("Please bring the slides for Ada. Make this all caps.");
    const std::string first = text();
    dictate("Vireth, uncaps.");
    return pass_if(first == "PLEASE BRING THE SLIDES FOR ADA." && text() == "Please bring the slides for Ada.");
  }

  Outcome talk_unclear() {
    if (!talk_) return Outcome::NotRun;
    clear_document(host_);
    ShortcutRowStats stats;
    binding_dictation_round(host_, "command", *talk_, std::string("I will send the report tomorrow morning."), stats);
    wait(host_, 700ms);
    if (stats.started != 1) return Outcome::NotRun;
    return pass_if(stats.pasted == 0 && text().empty());
  }

  Outcome compound_off() {
    if (!rich_) return Outcome::NotRun;
    clear_document(host_);
    dictate("Ship it on Friday.");
    select_all_text(host_);
    if (!front()) return Outcome::NotRun;
    run_key_action(host_, KeyAction{.kind = KeyAction::Kind::BoldItalicUnderline});
    wait(host_, 300ms);
    const auto set = selection_styles(host_);
    if (!set || !set->flags.bold || !set->flags.italic || !set->flags.underline || set->mixed) return Outcome::NotRun;
    dictate("Remove italics and underline.");
    const auto whole = selection_styles(host_);
    const auto any = selection_any_styles(host_);
    return pass_if(whole && whole->flags.bold && !whole->mixed && any && !any->italic && !any->underline && !any->strikethrough &&
                   text() == "Ship it on Friday.");
  }

  Outcome formats_not_ai() {
    const auto before = dictate_then_any_styles("The results showed growth.");
    if (!before || before->any()) return Outcome::NotRun;
    if (!front()) return Outcome::NotRun;
    dictate("Hey Vireth, bold italicize and underline it.");
    const auto after = selection_styles(host_);
    return pass_if(after && after->flags.bold && after->flags.italic && after->flags.underline && !after->mixed &&
                   text() == "The results showed growth.");
  }

  Outcome inline_free_form() {
    clear_document(host_);
    dictate("Meet me at noon. Vireth make it more formal.");
    const std::string t = text();
    if (t == "Meet me at noon.") return Outcome::NotRun;
    const std::string l = lower(t);
    return pass_if(l.find("noon") != std::string::npos && l.find("vireth") == std::string::npos &&
                   l.find("make it more formal") == std::string::npos);
  }

  Outcome list_no_punct() {
    clear_document(host_);
    dictate("Today we do three things first buy eggs second call other third send the deck");
    return pass_if(check_list_text(text(), rich_, "today we do three things", {"buy eggs", "call other", "send the deck"}, false));
  }

  const SelftestHost& host_;
  std::string title_;
  bool rich_;
  KeyChord transcribe_;
  std::optional<KeyChord> talk_;
  int right_ = 0, not_run_ = 0;
};

}  // namespace

const std::vector<ListCase>& list_cases() {
  static const std::vector<ListCase> cases = {
      {"list_count_first", "There are three things we are getting today first a phone second a table third a laptop",
       "There are three things we are getting today:", {"A phone", "A table", "A laptop"}, false},
      {"list_number_then", "There are three things we are getting today number one a phone then a laptop then a table",
       "There are three things we are getting today:", {"A phone", "A laptop", "A table"}, false},
      {"list_cardinals", "There are three things we are getting today one a phone two a table three a laptop",
       "There are three things we are getting today:", {"A phone", "A table", "A laptop"}, false},
      {"list_todo", "My to-do list, call the bank, then pay the bill, and finally cook dinner", "My to-do list:",
       {"Call the bank", "Pay the bill", "Cook dinner"}, false},
      {"list_bullets", "Bullet point milk, bullet point eggs, bullet point bread", std::nullopt, {"Milk", "Eggs", "Bread"}, true},
      {"list_prose", "First, I want to thank you all for coming tonight. Then we will eat.", std::nullopt, {}, false},
  };
  return cases;
}

void run_dictation_phrase_suite(const SelftestHost& host, const std::filesystem::path& folder, std::string_view word) {
  const auto settings = read_selftest_settings(host);
  const auto transcribe = settings ? settings_binding_chord(*settings, "transcribe") : std::nullopt;
  if (!transcribe) {
    selftest_log(fmt::format("{} not_run=all (no dictation shortcut)", word));
    return;
  }
  if (word == "commands-word" || word == "commands-wordpad") {
    selftest_log(fmt::format("{} not_run=all (Windows only)", word));
    return;
  }
  const bool rich = word == "commands";
  const std::string_view target = rich ? "textedit-rich" : "textedit";
  if (!open_learn_target(host, target, folder)) {
    selftest_log(fmt::format("{} open=failed", word));
    return;
  }
  const std::string title = focused_window_title(host.platform->desktop()).value_or("");
  if (lower(title).find(target) == std::string::npos) {
    selftest_log(fmt::format("{} not_run=all (the scratch window is not in front)", word));
    return;
  }
  const auto remembered = settings->post_process_selected_prompt_id;
  select_mode(host, settings::kRawModeId);
  learn::start_learn_trace();

  Suite suite(host, title, rich, *transcribe, settings_binding_chord(*settings, "command"));
  const std::string table = rich ? suite.phrase_table() : "";
  const std::string a = suite.group_a();
  const std::string b = suite.group_b();
  const auto lists = run_list_cases(host, *transcribe, [&] { return front_title_is(host, title); }, normalize_for_compare, rich, false);
  suite.add_list_cases(lists);

  learn::stop_learn_trace();
  if (remembered) select_mode(host, *remembered);

  std::vector<std::string_view> names;
  if (rich)
    for (const auto& row : kPhraseTable) names.push_back(row.name);
  names.insert(names.end(), kGroupA.begin(), kGroupA.end());
  names.insert(names.end(), kGroupB.begin(), kGroupB.end());
  for (const auto& c : list_cases()) names.push_back(c.name);
  selftest_log(fmt::format("{} cases={} right={} not_run={} per={}{}{}{} codes={}", word, names.size(), suite.right(),
                           suite.not_run(), table, a, b, lists.codes, fmt::join(names, ",")));
}

ListCasesResult run_list_cases(const SelftestHost& host, const KeyChord& dictation, const FrontCheck& front,
                               const TextNormaliser& normalise, bool rich, bool front_mode) {
  ListCasesResult result;
  for (const auto& c : list_cases()) {
    if (!front()) {
      result.codes += '-';
      ++result.not_run;
      continue;
    }
    clear_document(host);
    ShortcutRowStats stats;
    binding_dictation_round(host, "transcribe", dictation, std::string(c.dictated), stats);
    wait(host, 700ms);
    bool passed = false;
    if (stats.pasted == 1 && front()) {
      if (!front_mode) {
        const auto app = textops::get_frontmost_app(host.platform->desktop());
        notes_front_flag().store(app && app->bundle_id == kNotesAppId);
        const std::string t = normalise(read_document(host));
        passed = c.items.empty() ? t == normalise(c.dictated) : check_list_text(t, rich, c.header, c.items, c.bullets);
      } else {
        run_key_action(host, KeyAction{.kind = KeyAction::Kind::SelectAllCopy});
        wait(host, 600ms);
        const std::string html = textops::pasteboard_html(host.platform->pasteboard()).value_or("");
        run_key_action(host, KeyAction{.kind = KeyAction::Kind::Right});
        passed = front_mode_case_passes(c, html);
      }
    }
    if (passed) ++result.right;
    result.codes += passed ? '1' : '0';
  }
  return result;
}

std::string normalize_for_compare(std::string_view text) {
  std::string unified;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified += text[i];
    }
  }
  std::string joined;
  std::string_view rest = unified;
  for (bool first = true;; first = false) {
    const auto end = rest.find('\n');
    if (!first) joined += '\n';
    joined += text::trim_white_space_end(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::string(text::trim_white_space(joined));
}

std::optional<std::string> next_clean_line(std::string_view& rest) {
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto trimmed = text::trim_white_space(line);
    if (!trimmed.empty()) return lower(trimmed);
  }
  return std::nullopt;
}

bool check_list_text(std::string_view text, bool rich, std::optional<std::string_view> header,
                     const std::vector<std::string_view>& items, bool bullets) {
  std::vector<std::string> lines;
  for (std::string_view rest = text; auto line = next_clean_line(rest);) lines.push_back(std::move(*line));
  if (lines.size() != items.size() + (header ? 1 : 0)) return false;
  std::size_t at = 0;
  if (header) {
    const std::string wanted = lower(*header);
    if (without_trailing_marks(lines[0]) != without_trailing_marks(wanted)) return false;
    if (wanted.ends_with(':') && !lines[0].ends_with(':')) return false;
    at = 1;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string_view line = lines[at + i];
    const std::string bare = bullets ? std::string("\xE2\x80\xA2") : std::to_string(i + 1);
    const std::string marker = bullets ? bare + " " : bare + ". ";
    if (line.starts_with(marker)) {
      line.remove_prefix(marker.size());
    } else if (rich && line.starts_with(bare)) {
      line.remove_prefix(bare.size());
      while (!line.empty() && (line.front() == '\t' || line.front() == ' ' || line.front() == '.')) line.remove_prefix(1);
    } else if (!(rich && notes_front_flag().load())) {
      return false;
    }
    if (without_trailing_periods(line) != lower(items[i])) return false;
  }
  return true;
}

std::string tabbed_list_text(std::string_view text) {
  std::string tabbed;
  for (bool first = true;; first = false) {
    const auto end = text.find('\n');
    if (!first) tabbed += '\n';
    tabbed += tabbed_list_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tabbed;
}

std::string tabbed_list_line(std::string_view line) {
  if (line.ends_with("\r\n")) line.remove_suffix(2);
  else if (line.ends_with('\n')) line.remove_suffix(1);
  const auto at = line.find(". ");
  if (at == std::string_view::npos || at == 0) return std::string(line);
  const auto digits = line.substr(0, at);
  for (const char c : digits)
    if (c < '0' || c > '9') return std::string(line);
  return fmt::format("\t{}\t{}", digits, line.substr(at + 2));
}

std::atomic<bool>& notes_front_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void clear_document(const SelftestHost& host) {
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::SelectAllDelete});
  wait(host, 300ms);
}

void select_all_text(const SelftestHost& host) {
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::SelectAll});
  wait(host, 250ms);
}

bool front_title_is(const SelftestHost& host, std::string_view title) {
  return focused_window_title(host.platform->desktop()).value_or("") == title;
}

std::optional<textops::FormatFlags> selection_any_styles(const SelftestHost& host) {
  const auto target = textops::get_focused_element_role(host.platform->desktop());
  if (!target) return std::nullopt;
  return textops::selection_style_flags(host.platform->desktop(), *target);
}

std::optional<textops::SelectionStyle> selection_styles(const SelftestHost& host) {
  const auto target = textops::get_focused_element_role(host.platform->desktop());
  if (!target) return std::nullopt;
  return textops::selection_style(host.platform->desktop(), *target);
}

std::optional<textops::SelectionStyle> styles_before_caret(const SelftestHost& host, std::int64_t count) {
  const auto target = textops::get_focused_element_role(host.platform->desktop());
  if (!target) return std::nullopt;
  return textops::style_before_caret(host.platform->desktop(), *target, count);
}

}  // namespace vireth::learn_selftest
