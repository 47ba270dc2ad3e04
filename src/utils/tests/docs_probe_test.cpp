// Tests of the docs support probe over scripted readers.
#include <gtest/gtest.h>

#include "utils/docs_probe.h"

namespace vireth::utils {
namespace {

using docs_reader::AxElement;
using docs_reader::CaretText;
using docs_reader::FocusedField;

// Counts releases of the elements it hands out.
struct CountedNode : AxElement::Node {
  explicit CountedNode(int& released) : released_(released) {}
  ~CountedNode() override { ++released_; }
  int& released_;
};

struct Script {
  std::optional<bool> present;
  std::optional<std::string> reason;    // the focused field's reason code, or a field
  std::optional<std::u16string> text;   // what the caret read gives
  int released = 0;
  int field_reads = 0;

  DocsProbeReaders readers() {
    DocsProbeReaders r;
    r.docs_reader_present = [this] { return present; };
    r.read_focused_field = [this]() -> std::variant<FocusedField, std::string> {
      ++field_reads;
      if (reason) return *reason;
      return FocusedField{AxElement(std::make_unique<CountedNode>(released)), "Editor", "id"};
    };
    r.read_text_near_caret = [this](const AxElement& e, std::size_t before, std::size_t after) -> std::optional<CaretText> {
      EXPECT_NE(e.get(), nullptr);
      EXPECT_EQ(before, 16u);
      EXPECT_EQ(after, 16u);
      if (!text) return std::nullopt;
      return CaretText{*text, 0, 0, false, false};
    };
    return r;
  }
};

TEST(DocsProbe, Answers) {
  const struct {
    std::optional<bool> present;
    std::optional<std::string> reason;
    std::optional<std::u16string> text;
    std::optional<bool> answer;
    std::uint64_t reads, units;
  } cases[] = {
      {std::nullopt, std::nullopt, u"abc", std::nullopt, 0, 0},  // no web page: unknown, field untouched
      {true, std::nullopt, u"abc", true, 0, 0},                  // the menu is there
      {false, "secure", u"abc", false, 0, 0},
      {false, "no_focus", u"abc", false, 0, 0},
      {false, std::nullopt, std::nullopt, false, 1, 0},          // unreadable selection: a read of 0 units
      {false, std::nullopt, u"", false, 1, 0},                   // empty field
      {false, std::nullopt, u"hello world", true, 1, 11},
  };
  for (const auto& c : cases) {
    docs_reader::ax_read_tally() = {};
    Script script{c.present, c.reason, c.text};
    EXPECT_EQ(focused_element_probe(script.readers()), c.answer);
    const auto& tally = docs_reader::ax_read_tally();
    EXPECT_EQ(tally.reads, c.reads);
    EXPECT_EQ(tally.units, c.units);
    EXPECT_EQ(script.field_reads, c.present == false ? 1 : 0);
    EXPECT_EQ(script.released, c.present == false && !c.reason ? 1 : 0);
  }
}

TEST(DocsProbe, TallyAddsUpOnThisThread) {
  docs_reader::ax_read_tally() = {};
  Script longer{false, std::nullopt, u"0123456789"};
  Script shorter{false, std::nullopt, u"abc"};
  focused_element_probe(longer.readers());
  focused_element_probe(shorter.readers());
  const auto& tally = docs_reader::ax_read_tally();
  EXPECT_EQ(tally.reads, 2u);
  EXPECT_EQ(tally.units, 13u);
  EXPECT_EQ(tally.max_units, 10u);
  EXPECT_EQ(focused_element_probe(), std::nullopt);  // this platform's readers see no web editor
}

}  // namespace
}  // namespace vireth::utils
