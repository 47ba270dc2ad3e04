// The rescoring hook's accept test and capture, and the name spans it searches.
#include "transcription/name_check/hook.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "transcription/name_check/name_spans.h"
#include "transcription/name_check/tests/scripted_scorer.h"

namespace vireth::name_check {
namespace {

// An utterance over a small vocabulary; piece() calls are counted.
class FakeSource : public UtteranceSource {
 public:
  std::vector<std::string> vocab;
  std::vector<std::int32_t> ids, frame_list;
  std::uintptr_t model = 1;
  bool throws = false;
  mutable int piece_calls = 0, snapshot_calls = 0;

  std::span<const std::int32_t> tokens() const override { return ids; }
  std::span<const std::int32_t> frames() const override { return frame_list; }
  std::optional<std::string> piece(std::int32_t id) const override {
    ++piece_calls;
    if (throws) throw std::runtime_error("vocabulary gone");
    if (id < 0 || static_cast<std::size_t>(id) >= vocab.size()) return std::nullopt;
    return vocab[static_cast<std::size_t>(id)];
  }
  std::unique_ptr<Scorer> snapshot() const override {
    ++snapshot_calls;
    return std::make_unique<testing::ScriptedScorer>();
  }
  std::uintptr_t model_identity() const override { return model; }
};

class Hook : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_piece_tables();
    install_known_word_filter([](std::string_view w) { return w != "Nicola" && w != "Nicola."; });
    set_name_list(std::make_shared<NameList>(NameList{{make_name_entry("Nikola")}, {}}));
    source.vocab = {"\u2581I", "\u2581met", "\u2581Nicola", ".", "\u2581today"};
  }
  void TearDown() override {
    install_known_word_filter(nullptr);
    set_name_list(nullptr);
    discard_capture();
  }
  FakeSource source;
};

TEST_F(Hook, HeardWords) {
  const auto w = heard_words(std::vector<std::string>{"\u2581Smith", "'s", "."});
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].whole, "Smith's.");
  EXPECT_EQ(w[0].core, "Smith");
  EXPECT_EQ(w[0].suffix, "'s.");
  EXPECT_EQ(heard_words(std::vector<std::string>{"\u2581Smith", "'", "s", ","})[0].suffix, "'s,");
  EXPECT_EQ(heard_words(std::vector<std::string>{"\u2581well", "-"})[0].core, "well-");
  EXPECT_EQ(heard_words(std::vector<std::string>{"?"})[0].core, "?");
  EXPECT_EQ(heard_words(std::vector<std::string>{"\u2581a", "\u2581b"}).size(), 2u);
}

TEST_F(Hook, CapturesUnknownWordsWithASnapshot) {
  source.ids = {0, 1, 2, 3, 4};
  source.frame_list = {0, 3, 6, 8, 11};
  auto capture = build_hook_capture(source);
  ASSERT_TRUE(capture);
  ASSERT_EQ(capture->words.size(), 4u);
  EXPECT_EQ(capture->words[2].whole, "Nicola.");
  EXPECT_EQ(capture->unknown_words, (std::vector<std::size_t>{2}));
  EXPECT_TRUE(capture->snapshot);
  // The vocabulary is read once per model.
  const int calls = source.piece_calls;
  EXPECT_TRUE(build_hook_capture(source));
  EXPECT_EQ(source.piece_calls, calls);
  FakeSource other = source;
  other.model = 2;
  other.piece_calls = 0;
  EXPECT_TRUE(build_hook_capture(other));
  EXPECT_GT(other.piece_calls, 0);
}

TEST_F(Hook, NothingSuspiciousTakesNoSnapshot) {
  source.ids = {0, 1, 4};
  source.frame_list = {0, 3, 6};
  EXPECT_FALSE(build_hook_capture(source));
  EXPECT_EQ(source.snapshot_calls, 0);
  set_name_list(nullptr);
  source.ids = {2};
  source.frame_list = {0};
  EXPECT_FALSE(build_hook_capture(source));
}

TEST_F(Hook, FailuresStayOutOfTheEngine) {
  source.ids = {2};
  source.frame_list = {0};
  source.throws = true;
  store_capture(nullptr);
  capture_into_slot(source);  // must not throw
  EXPECT_FALSE(take_capture());
  source.throws = false;
  capture_into_slot(source);
  EXPECT_TRUE(take_capture());
}

TEST_F(Hook, DiscardingTheSlotFreesTheSnapshot) {
  struct CountingScorer : testing::ScriptedScorer {
    explicit CountingScorer(int& freed) : freed_(freed) {}
    ~CountingScorer() override { ++freed_; }
    int& freed_;
  };
  int freed = 0;
  auto capture = std::make_unique<HookCapture>();
  capture->snapshot = std::make_unique<CountingScorer>(freed);
  store_capture(std::move(capture));
  auto replacement = std::make_unique<HookCapture>();
  replacement->snapshot = std::make_unique<CountingScorer>(freed);
  store_capture(std::move(replacement));  // replacing frees the older one
  EXPECT_EQ(freed, 1);
  discard_capture();  // what the engine's owner does before tearing the engine down
  EXPECT_EQ(freed, 2);
  EXPECT_FALSE(take_capture());
}

TEST_F(Hook, AcceptTest) {
  EXPECT_EQ(rescore_accept(nullptr, "Parakeet Unified EN 0.6B"), 0);  // not armed
  CaptureArm arm;
  EXPECT_EQ(rescore_accept(nullptr, "Parakeet Unified EN 0.6B"), 1);
  EXPECT_EQ(rescore_accept(nullptr, "Parakeet Unified EN 0.6B "), 0);
  EXPECT_EQ(rescore_accept(nullptr, nullptr), 0);
  set_name_check_enabled(false);
  EXPECT_EQ(rescore_accept(nullptr, "Parakeet Unified EN 0.6B"), 0);
  set_name_check_enabled(true);
}

std::vector<HeardWord> words_of(std::vector<std::string> texts) {
  std::vector<HeardWord> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string core = texts[i], suffix;
    if (core.back() == ',') {
      core.pop_back();
      suffix = ",";
    }
    out.push_back({texts[i], core, suffix, i, i + 1, i + 1});
  }
  return out;
}

TEST_F(Hook, PartMatches) {
  NameList names{{make_name_entry("Mara Velo"), make_name_entry("Ana-Lu Brisk")}, {}};
  const auto find = [&](std::vector<std::string> texts) {
    const auto w = words_of(std::move(texts));
    return find_part_matches(w, part_keys(w), names, kPartLimit);
  };
  EXPECT_TRUE(find({"met", "Mara", "Velo", "today"}).empty());
  const auto m = find({"met", "Mara", "Vela", "today"});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (PartMatch{1, 2, 2, 3, 0, 1}));
  EXPECT_TRUE(find({"met", "Mara,", "Vela", "today"}).empty());
  EXPECT_TRUE(find({"Ana", "Lu", "Brisk"}).empty());
  // A three-word name cannot take two words for two different parts.
  EXPECT_EQ(name_splits(make_name_entry("Ana-Lu Bo-Ri Cy"), 0, 0).size(), 3u);
}

TEST_F(Hook, JoinMatches) {
  NameList names{{make_name_entry("Tavin")}, {{{"tab", "in"}, 0}}};
  names.entries[0].has_split_forms = true;
  install_known_word_filter([](std::string_view) { return true; });
  auto w = words_of({"the", "tab", "in", "house"});
  auto m = find_join_matches(w, join_keys(w), names, {});
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].kind, JoinKind::Exact);
  EXPECT_EQ(m[0].first_word, 1u);
  EXPECT_EQ(m[0].distance, 0.0f);
  // The name written out elsewhere (not around the run) does not block the match.
  w = words_of({"Tavin", "tab", "in"});
  m = find_join_matches(w, join_keys(w), names, {});
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].first_word, 1u);
  w = words_of({"tab,", "in"});
  for (const auto& j : find_join_matches(w, join_keys(w), names, {})) EXPECT_EQ(j.last_word, j.first_word);
}

TEST_F(Hook, SupportRoutines) {
  std::string key;
  const auto w = words_of({"Mc", "Donald"});
  append_letters_key(key, w, 0);
  append_letters_key(key, w, 1);
  EXPECT_EQ(key, "mcdonald");
  NameList names{{make_name_entry("Mara Velo"), make_name_entry("Velo"), make_name_entry("Bela"), make_name_entry("Ann Lee")}, {}};
  const auto near = nearby_names(names, PartMatch{0, 1, 1, 2, 0, 1}, name_phonetic_keys("vela"));
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].first, 2u);
}

}  // namespace
}  // namespace vireth::name_check
