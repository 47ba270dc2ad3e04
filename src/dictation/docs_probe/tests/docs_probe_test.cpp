// Tests of the docs support probe over scripted readers.
#include <gtest/gtest.h>

#include "platform/sim.h"
#include "dictation/docs_probe/docs_probe.h"

namespace vireth::utils {
namespace {

using docs_reader::CaretText;
using docs_reader::FocusedField;

// Counts releases of the elements it hands out.
struct CountedNode final : platform::AccessibleElement {
  explicit CountedNode(int& released) : released_(released) {}
  ~CountedNode() override { ++released_; }
  std::optional<std::int32_t> pid() const override { return 7; }
  std::uint64_t hash() const override { return 1; }
  std::optional<std::string> string_attribute(std::string_view) const override { return std::nullopt; }
  bool editable() const override { return true; }
  std::unique_ptr<platform::AccessibleElement> parent() const override { return nullptr; }
  std::optional<platform::TextRange> selected_range() const override { return std::nullopt; }
  bool set_selected_range(platform::TextRange) override { return false; }
  std::optional<std::string> text_for_range(platform::TextRange) const override { return std::nullopt; }
  std::optional<platform::AttributedText> attributed_text(platform::TextRange) const override { return std::nullopt; }
  std::optional<std::int64_t> caret_line_offset() const override { return std::nullopt; }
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
    r.read_focused_field = [this]() -> text_range::FieldOrOutcome {
      ++field_reads;
      if (reason) return *reason;
      return FocusedField{"Editor", std::make_unique<CountedNode>(released), "id"};
    };
    r.read_text_near_caret = [this](const platform::AccessibleElement& e, std::size_t before,
                                    std::size_t after) -> std::optional<CaretText> {
      EXPECT_NE(dynamic_cast<const CountedNode*>(&e), nullptr);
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
    text_range::caret_read_stats() = {};
    Script script{c.present, c.reason, c.text};
    EXPECT_EQ(focused_element_probe(script.readers()), c.answer);
    const auto& tally = text_range::caret_read_stats();
    EXPECT_EQ(tally.reads, c.reads);
    EXPECT_EQ(tally.units, c.units);
    EXPECT_EQ(script.field_reads, c.present == false ? 1 : 0);
    EXPECT_EQ(script.released, c.present == false && !c.reason ? 1 : 0);
  }
}

TEST(DocsProbe, TallyAddsUpOnThisThread) {
  text_range::caret_read_stats() = {};
  Script longer{false, std::nullopt, u"0123456789"};
  Script shorter{false, std::nullopt, u"abc"};
  focused_element_probe(longer.readers());
  focused_element_probe(shorter.readers());
  const auto& tally = text_range::caret_read_stats();
  EXPECT_EQ(tally.reads, 2u);
  EXPECT_EQ(tally.units, 13u);
  EXPECT_EQ(tally.max_units, 10u);
  platform::SimPlatform sim;  // a desktop without a web page: the docs reader's own readers answer unknown
  EXPECT_EQ(focused_element_probe(docs_probe_readers(sim.platform().desktop())), std::nullopt);
}

}  // namespace
}  // namespace vireth::utils
