// The pieces of the headless modes: the device and model listings, the WAV format check, the
// names file, the segmenter options and the replay's number pairs.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "transcription/session_switches/session_switches.h"
#include "shell/program/cli.h"
#include "shell/program/headless.h"
#include "shell/program/replay.h"
#include "test_fixtures.h"

namespace vireth::shell {
namespace {

TEST(Listings, DevicesAndModelsLineUp) {
  EXPECT_EQ(device_listing({}), "No transcribe compute devices registered.\n");
  transcribe::binding::BackendDevice cpu{.index = 0, .name = "CPU", .description = "", .kind = "cpu", .memory_total = 3u << 20};
  transcribe::binding::BackendDevice gpu{.index = 1, .name = "G", .description = "Test GPU", .kind = "gpu", .memory_total = (5u << 20) + 7};
  EXPECT_EQ(device_listing({cpu, gpu}),
            "transcribe compute devices:\n  index=0 kind=cpu name=CPU vram=3MB\n  index=1 kind=gpu name=Test GPU vram=5MB\n");

  EXPECT_EQ(model_listing({}), "No models available.\n");
  model::ModelInfo a{.id = "small", .name = "Small"};
  a.is_downloaded = true;
  model::ModelInfo b{.id = "much-longer-id", .name = "Long"};
  b.is_recommended = true;
  EXPECT_EQ(model_listing({a, b}), "Available models (\u2713 = installed):\n"
                                   "  \u2713  small           Small\n"
                                   "     much-longer-id  Long  [recommended]\n");
}

TEST(WavCheck, OnlySixteenKilohertzMonoSixteenBitIntegers) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  struct Case {
    const char* sox_format;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"-r 16000 -c 1 -b 16", ""},
      {"-r 44100 -c 2 -b 16", "error: expected 16 kHz mono 16-bit PCM WAV, got 44100 Hz / 2 ch / 16-bit Int"},
      {"-r 16000 -c 1 -b 32 -e floating-point", "error: expected 16 kHz mono 16-bit PCM WAV, got 16000 Hz / 1 ch / 32-bit Float"},
      {"-r 16000 -c 1 -b 8 -e unsigned-integer", "error: expected 16 kHz mono 16-bit PCM WAV, got 16000 Hz / 1 ch / 8-bit Int"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = dir / ("tone" + std::to_string(n++) + ".wav");
    const std::string command = std::string("sox -n ") + c.sox_format + " " + path.string() + " synth 0.25 sine 440 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "sox failed";
    const auto got = read_checked_wav(path.string());
    if (c.message.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->size(), 4000u);
    } else {
      ASSERT_FALSE(got.has_value()) << c.sox_format;
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  const auto missing = read_checked_wav((dir / "absent.wav").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().message.starts_with("error: cannot open " + (dir / "absent.wav").string() + ": "));
  std::ofstream(dir / "text.wav") << "not a wave file";
  EXPECT_TRUE(read_checked_wav((dir / "text.wav").string()).error().message.starts_with("error: cannot open "));

  // A file cut short: its samples cannot be read, and the message gives both sizes.
  const auto cut = dir / "cut.wav";
  std::filesystem::copy_file(dir / "tone0.wav", cut, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1000);
  const auto short_read = read_checked_wav(cut.string());
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().message, "error: failed to read " + cut.string() +
                                            ": Invalid WAV file: the data chunk claims 8000 bytes but the file holds 7000");

  // A FIFO is refused at once, as it would never be a WAV file.
  std::optional<std::expected<std::vector<float>, WavFailure>> fifo;
  EXPECT_TRUE(test_fixtures::returns_without_a_writer(dir / "fifo.wav", [&](const std::string& path) {
    fifo = read_checked_wav(path);
  })) << "the check waited for a writer";
  ASSERT_TRUE(fifo && !fifo->has_value());
  EXPECT_EQ(fifo->error().message, "error: cannot open " + (dir / "fifo.wav").string() + ": not a regular file");
}

TEST(NamesFile, KeepsTheNameBeforeTheBar) {
  EXPECT_EQ(parse_names_file("  Siobhan | an Irish name\r\n\n# a comment\nNguyen\n|\n"),
            (std::vector<std::string>{"Siobhan", "Nguyen"}));
  EXPECT_TRUE(parse_names_file("").empty());
}

TEST(SegmenterOptions, SoftMaximumSetsTheMinimumToo) {
  struct Case {
    std::optional<double> soft, floor;
    std::optional<std::pair<std::size_t, std::size_t>> max_min;  // none: nothing stored
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {3.0, std::nullopt, std::pair{48000, 16000}},
      {20.0, std::nullopt, std::pair{320000, 64000}},
      {7.0, std::nullopt, std::pair{112000, 64000}},
      {std::nullopt, 6.0, std::pair{128000, 64000}},
      {-1.0, std::nullopt, std::pair{0, 16000}},
  };
  for (const auto& c : cases) {
    cli::CliArgs args;
    args.seg_soft_max = c.soft;
    args.seg_floor_db = c.floor;
    const auto config = segmenter_config_from(args);
    ASSERT_EQ(config.has_value(), c.max_min.has_value());
    if (!config) continue;
    EXPECT_EQ(config->max_samples, c.max_min->first);
    EXPECT_EQ(config->min_samples, c.max_min->second);
    EXPECT_EQ(config->hard_max_samples, 208000u);
    EXPECT_EQ(config->quiet_margin_db, c.floor);
  }
}

// Each evaluation option sets the switch the dictation's decode reads, and only that one.
TEST(EvaluationSwitches, EachOptionSetsTheSwitchesTheDecodeReads) {
  struct Case {
    std::vector<const char*> options;
    bool w12, pieces;
    std::uint64_t end_tail;
    bool repair;
  };
  const std::vector<Case> cases = {
      {{}, false, false, 0, false},
      {{"--windows-stored"}, true, false, 0, false},
      {{"--pieces-stored"}, false, true, 0, false},
      {{"--end-pad"}, false, false, 96000, false},
      {{"--repair-endings"}, false, false, 0, true},
      {{"--windows-stored", "--end-pad", "--repair-endings"}, true, false, 96000, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {"vireth", "-f", "speech.wav"};
    line.insert(line.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::Message() << c.options.size() << " options, first " << (line.size() > 3 ? line[3] : "-"));
    const auto parsed = cli::parse_command_line(line);
    ASSERT_TRUE(std::holds_alternative<cli::CliArgs>(parsed));
    // What a dictation's plan left behind must not stay.
    actions::publish_stored_audio_mode(!c.w12, !c.pieces);
    actions::END_DECODE_TAIL.store(48000);
    actions::PUNCTUATION_REPAIR.store(!c.repair);
    actions::PIECES_PUNCTUATION_REPAIR.store(!c.repair);
    set_evaluation_switches(std::get<cli::CliArgs>(parsed));
    EXPECT_EQ(actions::STORED_AUDIO_MODE.w12.load(), c.w12);
    EXPECT_EQ(actions::STORED_AUDIO_MODE.pieces.load(), c.pieces);
    EXPECT_EQ(actions::END_DECODE_TAIL.load(), c.end_tail);
    EXPECT_EQ(actions::PUNCTUATION_REPAIR.load(), c.repair);
    EXPECT_EQ(actions::PIECES_PUNCTUATION_REPAIR.load(), c.repair);
  }
  actions::publish_stored_audio_mode(false, false);
  actions::END_DECODE_TAIL.store(0);
  actions::PUNCTUATION_REPAIR.store(false);
  actions::PIECES_PUNCTUATION_REPAIR.store(false);
}

TEST(NumberPairs, TwoNumbersTrimmedFurtherFieldsIgnored) {
  EXPECT_EQ(parse_number_pair(" 1.5 , 4 "), (std::pair{1.5, 4.0}));
  EXPECT_EQ(parse_number_pair("1,2,x"), (std::pair{1.0, 2.0}));
  EXPECT_FALSE(parse_number_pair("1"));
  EXPECT_FALSE(parse_number_pair("one,2"));
  EXPECT_FALSE(parse_number_pair("1,"));
}

}  // namespace
}  // namespace vireth::shell
