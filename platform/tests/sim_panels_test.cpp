// Tests of the simulated panels' keyboard step: a shown panel takes the keyboard and gives it
// back, a hidden one never takes it, and every step is recorded in order.
#include <gtest/gtest.h>

#include "platform/sim_shell.h"

namespace vireth::platform {
namespace {

class SimPanelKeyboard : public ::testing::Test {
 protected:
  SimPanelKeyboard() {
    EXPECT_TRUE(panels_.create_panel(PanelSpec{"answer_card", "Vireth", 420, 500, std::nullopt}).has_value());
    panels_.clear_steps();
  }
  bool key() const { return panels_.panel("answer_card")->key; }
  SimPanels panels_;
};

TEST_F(SimPanelKeyboard, AShownPanelTakesTheKeyboardAndGivesItBack) {
  ASSERT_TRUE(panels_.show("answer_card").has_value());
  ASSERT_TRUE(panels_.set_key_window("answer_card", true).has_value());
  EXPECT_TRUE(key());
  // Taking it again while it holds it is no error.
  ASSERT_TRUE(panels_.set_key_window("answer_card", true).has_value());
  EXPECT_TRUE(key());
  ASSERT_TRUE(panels_.set_key_window("answer_card", false).has_value());
  EXPECT_FALSE(key());
  EXPECT_TRUE(panels_.is_visible("answer_card").value()) << "giving the keyboard back leaves the panel shown";
  EXPECT_EQ(panels_.steps(), (std::vector<std::string>{"show answer_card", "key_window answer_card on",
                                                       "key_window answer_card on", "key_window answer_card off"}));
}

TEST_F(SimPanelKeyboard, AHiddenPanelNeitherTakesTheKeyboardNorKeepsIt) {
  // Hidden from the start: the step fails and does not show it.
  const auto hidden = panels_.set_key_window("answer_card", true);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error(), "the panel answer_card is not shown");
  EXPECT_FALSE(key());
  EXPECT_FALSE(panels_.is_visible("answer_card").value());
  // Giving back what it does not hold is no error.
  EXPECT_TRUE(panels_.set_key_window("answer_card", false).has_value());
  // Hidden while it holds the keyboard: it gives it up, and shown again it does not take it back.
  ASSERT_TRUE(panels_.show("answer_card").has_value());
  ASSERT_TRUE(panels_.set_key_window("answer_card", true).has_value());
  ASSERT_TRUE(panels_.hide("answer_card").has_value());
  EXPECT_FALSE(key());
  ASSERT_TRUE(panels_.show("answer_card").has_value());
  EXPECT_FALSE(key());
  EXPECT_EQ(panels_.steps(), (std::vector<std::string>{"key_window answer_card off", "show answer_card",
                                                       "key_window answer_card on", "hide answer_card", "show answer_card"}));
}

TEST_F(SimPanelKeyboard, APanelThatDoesNotExistFailsEitherWay) {
  for (const bool on : {true, false}) {
    const auto step = panels_.set_key_window("overlay", on);
    ASSERT_FALSE(step.has_value()) << on;
    EXPECT_EQ(step.error(), "no panel with the label overlay");
  }
  EXPECT_TRUE(panels_.steps().empty());
}

}  // namespace
}  // namespace vireth::platform
