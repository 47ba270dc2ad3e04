// The positioned learn-from-edits test: in a document the user keeps open, each of ten items is
// dictated through the real dictation pipeline (its transcript set as the override) at a chosen
// place, corrected with synthetic keys, and what the learner learned, showed and flagged is
// scored; every learned pair is taken back out of the personal dictionary.
//
// Thread rules: runs on the runner's thread; key steps run on the main thread, each waited for at
// most 5 s; the learner's shared state is polled every 100 ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/targets.h"

namespace vireth::learn_selftest {

struct ItemEdit {
  struct Replace {
    std::string old_text, new_text;
  };
  struct ReplaceTail {
    std::string word;
    std::size_t count = 0;
    std::string new_tail;
  };
  struct Append {
    std::string text;
  };
  struct NewLineThen {
    std::string text;
  };
  struct Pause {
    std::uint32_t ms = 0;
  };
  std::variant<Replace, ReplaceTail, Append, NewLineThen, Pause> edit;
};

struct PositionedItem {
  std::uint8_t number = 0;
  std::string transcript;
  std::string anchor;
  std::vector<ItemEdit> edits;
  std::vector<std::pair<std::string, std::string>> expected;
  bool fast = false;
  bool r0 = false;
};

const std::vector<PositionedItem>& positioned_items();

// One key action of an edit.
struct EditStep {
  enum class Kind : std::uint8_t { LeftBy, RightBy, SelectLeft, Type, Return };
  Kind kind = Kind::Return;
  std::uint64_t count = 0;
  std::string text;
};

// False, without a key, when the document is no longer in front with the same field.
bool perform_edit_step(const SelftestHost& host, const TargetFocus& focus, const EditStep& step);
bool press_return_in_target(const SelftestHost& host, const TargetFocus& focus);
// Whether a complete reading of the text before the caret ends with "MIDMARK" (invisible
// format characters at its end left out).
bool caret_after_marker(std::u16string_view text_before_caret, std::size_t caret);
void report_docsreal_not_run(std::size_t items, std::string_view reason);

void run_positioned_learn_test(const SelftestHost& host, std::string_view word);

}  // namespace vireth::learn_selftest
