// The hooks start-up fills: the word check decides which heard words the name re-check treats as
// possible names, and is replaced by every installation; the surface slots keep their first
// installation, and a call through them reaches the shortcut application's overlay.
#include "shell/program/start_hooks.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/voice/reading_aloud.h"
#include "dictation/actions/process_hooks.h"
#include "core/machine_facts/machine_facts.h"
#include "transcription/name_check/hook.h"
#include "transcription/name_check/tests/scripted_scorer.h"
#include "platform/sim.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"

namespace vireth::shell {
namespace {

// "I met Nikova today." over a five-piece vocabulary.
class Utterance final : public name_check::UtteranceSource {
 public:
  std::span<const std::int32_t> tokens() const override { return ids_; }
  std::span<const std::int32_t> frames() const override { return frames_; }
  std::optional<std::string> piece(std::int32_t id) const override {
    if (id < 0 || static_cast<std::size_t>(id) >= vocab_.size()) return std::nullopt;
    return vocab_[static_cast<std::size_t>(id)];
  }
  std::unique_ptr<name_check::Scorer> snapshot() const override {
    return std::make_unique<name_check::testing::ScriptedScorer>();
  }
  std::uintptr_t model_identity() const override { return 7; }

 private:
  std::vector<std::string> vocab_{"\u2581I", "\u2581met", "\u2581Nikova", "\u2581today", "."};
  std::vector<std::int32_t> ids_{0, 1, 2, 3, 4};
  std::vector<std::int32_t> frames_{0, 3, 6, 9, 11};
};

// The heard words the re-check would look at; none when it captures nothing.
std::optional<std::vector<std::size_t>> suspects() {
  const auto capture = name_check::build_hook_capture(Utterance());
  if (!capture) return std::nullopt;
  return capture->unknown_words;
}

TEST(StartHooks, TheWordCheckDecidesWhatTheNameReCheckSuspects) {
  name_check::set_name_list(std::make_shared<name_check::NameList>(name_check::NameList{{name_check::make_name_entry("Nikola")}, {}}));
  name_check::install_known_word_filter(nullptr);
  EXPECT_FALSE(name_check::name_check_available());
  EXPECT_FALSE(suspects());

  install_word_check_hook();
  EXPECT_TRUE(name_check::name_check_available());
  EXPECT_EQ(suspects(), std::vector<std::size_t>{2});  // "Nikova", not "I", "met" or "today."

  // Every installation writes the slot again: the last writer wins.
  name_check::install_known_word_filter([](std::string_view w) { return w != "met"; });
  EXPECT_EQ(suspects(), std::vector<std::size_t>{1});
  install_word_check_hook();
  EXPECT_EQ(suspects(), std::vector<std::size_t>{2});

  name_check::install_known_word_filter(nullptr);
  name_check::set_name_list(nullptr);
  name_check::clear_piece_tables();
}

TEST(StartHooks, ASetOnceSlotKeepsItsFirstValueEvenUnderARace) {
  actions::SetOnceSlot<int> slot;
  EXPECT_EQ(slot.get(), nullptr);
  std::vector<int> won(8, 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&slot, &won, i] { won[static_cast<std::size_t>(i)] = slot.install(i); });
  }
  int winners = 0, winner = -1;
  for (int i = 0; i < 8; ++i)
    if (won[static_cast<std::size_t>(i)]) ++winners, winner = i;
  ASSERT_EQ(winners, 1);
  ASSERT_NE(slot.get(), nullptr);
  EXPECT_EQ(*slot.get(), winner);
  EXPECT_FALSE(slot.install(99));
  EXPECT_EQ(*slot.get(), winner);
}

// A shortcut application over the simulated platform whose overlay window counts the busy shows.
struct Surfaces {
  explicit Surfaces(const std::filesystem::path& dir)
      : platform(platform::make_sim_platform(platform::sim_state_in(dir / "sim"))),
        store(settings::StoreContext{dir / "data", {"en-GB"}, 4, nullptr}),
        facts(platform->machine(), "1.0.0"),
        handle(store, facts),
        runtime(runtime::Runtime::Options{1, 1}),
        app(handle, platform->key_listener(), runtime) {
    app.overlay_window = [this](std::string_view label) -> std::optional<shortcut::OverlayWindow> {
      if (label == shortcut::kOverlayLabel) ++shows;
      return std::nullopt;
    };
    app.hide_overlay = [this](std::uint64_t) { ++hides; };
  }
  std::unique_ptr<platform::Platform> platform;
  settings::SettingsStore store;
  machine_facts::ComputerFacts facts;
  app::AppHandle handle;
  runtime::Runtime runtime;
  shortcut::ShortcutApp app;
  int shows = 0, hides = 0;
};

TEST(StartHooks, TheSurfaceSlotsReachTheFirstInstalledApplication) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "start-hooks";
  std::filesystem::remove_all(dir);
  // The slots hold them until the process ends.
  static Surfaces first(dir / "first");
  static Surfaces second(dir / "second");
  EXPECT_EQ(actions::BUSY_OVERLAY_HOOKS.get(), nullptr);
  EXPECT_EQ(actions::ANSWER_CARD_KEYS_HOOK.get(), nullptr);
  EXPECT_EQ(voice::read_aloud_overlay_hooks(), nullptr);

  install_surface_hooks(first.app);
  install_surface_hooks(second.app);  // ignored
  const auto* busy = actions::BUSY_OVERLAY_HOOKS.get();
  ASSERT_NE(busy, nullptr);
  ASSERT_NE(actions::ANSWER_CARD_KEYS_HOOK.get(), nullptr);
  overlay::overlay_state().dictation_owns = false;
  busy->show();
  EXPECT_EQ(first.shows, 1);
  EXPECT_EQ(second.shows, 0);
  EXPECT_NE(shortcut::BUSY_OVERLAY_GENERATION.load(), 0u);
  busy->hide();
  EXPECT_EQ(first.hides, 1);
  EXPECT_EQ(shortcut::BUSY_OVERLAY_GENERATION.load(), 0u);

  // The read-aloud controller's hooks reach the same overlay under their own owner token.
  const auto* reading = voice::read_aloud_overlay_hooks();
  ASSERT_NE(reading, nullptr);
  ASSERT_TRUE(reading->show && reading->hide);
  reading->show(second.handle);  // the hooks use the first application, whatever handle comes
  EXPECT_EQ(first.shows, 2);
  EXPECT_EQ(second.shows, 0);
  EXPECT_NE(shortcut::READ_ALOUD_OVERLAY_OWNER.load(), 0u);
  EXPECT_EQ(shortcut::BUSY_OVERLAY_GENERATION.load(), 0u);
  reading->hide(second.handle);
  EXPECT_EQ(first.hides, 2);
  EXPECT_EQ(shortcut::READ_ALOUD_OVERLAY_OWNER.load(), 0u);
}

}  // namespace
}  // namespace vireth::shell
