// The dictation phrase suite ("commands", "commands-plain"; "commands-word" and "commands-wordpad"
// are for another system): real dictations of known phrases into a fixture document — spoken
// formatting and self-corrections, spoken lists, voice edits addressed to the assistant, local
// formatting — read back through accessibility and compared; and the six spoken-list cases,
// which the front-window lists test runs too.
//
// Each dictation is binding_dictation_round (shortcuts.h) with the phrase as the transcript
// override: the real recording runs and the pipeline acts on the phrase.
//
// Thread rules: runs on the runner's thread; keys are pressed on the main thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/keys.h"
#include "textops/caret_style.h"

namespace vireth::learn_selftest {

struct ListCase {
  std::string_view name;
  std::string_view dictated;
  std::optional<std::string_view> header;
  std::vector<std::string_view> items;  // none: the text must stay prose
  bool bullets = false;
};
const std::vector<ListCase>& list_cases();

struct ListCasesResult {
  std::int32_t right = 0;
  std::int32_t not_run = 0;
  std::string codes;  // one character per case: "1" passed, "0" failed, "-" not run
};
using FrontCheck = std::function<bool()>;
using TextNormaliser = std::function<std::string(std::string_view)>;

void run_dictation_phrase_suite(const SelftestHost& host, const std::filesystem::path& folder, std::string_view word);
ListCasesResult run_list_cases(const SelftestHost& host, const KeyChord& dictation, const FrontCheck& front,
                               const TextNormaliser& normalise, bool rich, bool front_mode);

// Line ends made line feeds, each line without trailing white space, the whole trimmed.
std::string normalize_for_compare(std::string_view text);
// Whether the document's text is the list: an optional header line, then one line per item with
// its marker ("• " or "{i}. "; a rich document also takes the bare marker before tabs, spaces and
// periods, and no marker at all while the front application is the notes application).
bool check_list_text(std::string_view text, bool rich, std::optional<std::string_view> header,
                     const std::vector<std::string_view>& items, bool bullets);
// "1. Buy eggs." as the rich document writes it: "\t1.\tBuy eggs."; other lines unchanged.
std::string tabbed_list_line(std::string_view line);
// Every line of the text in that form, joined by line feeds.
std::string tabbed_list_text(std::string_view text);
// The next non-empty line of `rest` (consumed up to its end), trimmed and lower-cased.
std::optional<std::string> next_clean_line(std::string_view& rest);

// Whether the front application is the notes application, as the last list cases found it.
std::atomic<bool>& notes_front_flag();
inline constexpr std::string_view kNotesAppId = "com.apple.Notes";

void clear_document(const SelftestHost& host);
void select_all_text(const SelftestHost& host);
bool front_title_is(const SelftestHost& host, std::string_view title);
// Each style flag set when any part of the selection has it; none when unreadable.
std::optional<textops::FormatFlags> selection_any_styles(const SelftestHost& host);
// Each flag set when the whole selection has it, with the mixed flag; none when unreadable.
std::optional<textops::SelectionStyle> selection_styles(const SelftestHost& host);
// The same over the `count` characters before the caret.
std::optional<textops::SelectionStyle> styles_before_caret(const SelftestHost& host, std::int64_t count);

}  // namespace vireth::learn_selftest
