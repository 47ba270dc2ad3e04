// The headless modes of the vireth program, run as a user runs them: each test has a fresh
// HOME and data folder of its own, a speech model in the models folder (the trained model when
// the tree has one, else a scripted parakeet file), and speech made by espeak-ng.
#include <cstdlib>
#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "canary_fixtures.h"
#include "canary_qwen_fixtures.h"
#include "cohere_fixtures.h"
#include "funasr_nano_fixtures.h"
#include "gigaam_fixtures.h"
#include "granite_fixtures.h"
#include "granite_nar_fixtures.h"
#include "medasr_fixtures.h"
#include "moonshine_fixtures.h"
#include "parakeet_fixtures.h"
#include "qwen3_asr_fixtures.h"
#include "sensevoice_fixtures.h"
#include "voxtral_fixtures.h"
#include "voxtral_realtime_fixtures.h"
#include "core/settings/app_settings.h"
#include "test_fixtures.h"
#include "vireth_program.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test_fixtures::ProgramRun;

// A scripted streaming model: its decoder says "hello world" whatever it hears.
transcribe::fixtures::ParakeetSpec scripted_streaming() { return transcribe::fixtures::cache_aware_streaming_spec(true); }

struct Headless : ::testing::Test {
  fs::path home;
  void SetUp() override {
    home = fs::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(home);
    fs::create_directories(home / "data" / "vireth" / "models");
  }
  fs::path models() const { return home / "data" / "vireth" / "models"; }

  ProgramRun vireth(const std::string& args) const { return test_fixtures::run_vireth(home, args); }

  // The trained model as "trained", else a seeded file; returns whether it recognises speech.
  bool add_speech_model() const {
    const auto trained = test_fixtures::trained_model();
    if (!trained.empty()) {
      fs::copy_file(trained, models() / "trained.gguf");
      return true;
    }
    EXPECT_TRUE(transcribe::fixtures::write_parakeet({}, (models() / "trained.gguf").string()).has_value());
    return false;
  }

  // The sentence followed by silence, `seconds` long in all (espeak-ng's speech is shorter).
  fs::path long_recording(const std::string& text, int seconds) const {
    const auto speech = speak(text);
    const auto wav = home / "long.wav";
    const std::string command = "sox -D '" + speech.string() + "' '" + wav.string() + "' pad 0 " + std::to_string(seconds) +
                                " trim 0 " + std::to_string(seconds) + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "sox failed";
    return wav;
  }

  // A scripted model as "seeded": its decoder says "hello world" whatever it hears.
  void add_scripted_model() const {
    transcribe::fixtures::ParakeetSpec spec;
    spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
    ASSERT_TRUE(transcribe::fixtures::write_parakeet(spec, (models() / "seeded.gguf").string()).has_value());
  }

  // A moonshine model as `name` that claims a position cap of 2^20 and whose decoder says "world"
  // again and again, never ending.
  void add_endless_moonshine(const std::string& name) const {
    const auto ids = transcribe::fixtures::moonshine_token_ids();
    transcribe::fixtures::MoonshineSpec spec;
    spec.script = {ids.bos, ids.space_hello, ids.space_world};
    spec.max_positions = 1 << 20;
    ASSERT_TRUE(transcribe::fixtures::write_moonshine(spec, (models() / (name + ".gguf")).string()).has_value());
  }

  // A scripted model file of the family its name starts with (canary-qwen, granite, sensevoice,
  // voxtral-realtime, voxtral), its UINT32 keys set to `keys`.
  struct RefusedModel {
    const char* model;
    std::vector<std::pair<const char*, uint32_t>> keys;
    const char* message;  // what the load error says
  };
  void write_edited(const RefusedModel& c) const {
    const auto edit = [keys = c.keys](vt::gguf::Writer& w) {
      for (const auto& [key, value] : keys) w.set<uint32_t>(key, value);
    };
    const auto path = (models() / (std::string(c.model) + ".gguf")).string();
    const std::string_view name = c.model;
    const auto write = [&](auto spec, auto writer) {
      spec.scripted = true;
      spec.edit_keys = edit;
      ASSERT_TRUE(writer(spec, path).has_value()) << c.model;
    };
    if (name.starts_with("sensevoice")) write(transcribe::fixtures::SenseVoiceSpec{}, transcribe::fixtures::write_sensevoice);
    else if (name.starts_with("voxtral-realtime"))
      write(transcribe::fixtures::VoxtralRealtimeSpec{}, transcribe::fixtures::write_voxtral_realtime);
    else if (name.starts_with("voxtral")) write(transcribe::fixtures::VoxtralSpec{}, transcribe::fixtures::write_voxtral);
    else if (name.starts_with("granite")) write(transcribe::fixtures::GraniteSpec{}, transcribe::fixtures::write_granite);
    else write(transcribe::fixtures::CanaryQwenSpec{}, transcribe::fixtures::write_canary_qwen);
  }

  // Each model is refused at load by a dictation of a recording: status 1, the load error with
  // its message, nothing printed.
  void expect_refused_at_load(const std::vector<RefusedModel>& cases) const {
    const auto wav = speak("hello");
    for (const auto& c : cases) {
      write_edited(c);
      const auto run = vireth("-f '" + wav.string() + "' --model " + c.model);
      EXPECT_EQ(run.status, 1) << c.model << "\n" << run.err;
      EXPECT_NE(run.err.find(std::string("error: load_model('") + c.model + "') failed: "), std::string::npos)
          << c.model << "\n" << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.model << "\n" << run.err;
      EXPECT_TRUE(run.out.empty()) << c.model;
    }
  }

  fs::path speak(const std::string& text) const {
    const auto wav = home / "speech.wav";
    const std::string command = "espeak-ng -v en-us -s 150 --stdout '" + text + "' | sox -D -t wav - -r 16000 -c 1 -b 16 '" +
                                wav.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng or sox failed";
    return wav;
  }
};

TEST_F(Headless, HelpAndRejectedCommandLines) {
  auto run = vireth("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.find("Vireth - Speech to Text") != std::string::npos) << run.out;
  EXPECT_TRUE(run.err.empty());
  // The version, as a Linux user asks for it: on standard output, status 0.
  run = vireth("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "vireth " + std::string(settings::kAppVersion) + "\n");
  EXPECT_TRUE(run.err.empty()) << run.err;
  for (const char* bad : {"--windows --pieces", "--replay-pace 2", "stray"}) {
    run = vireth(bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(run.out.empty()) << bad;
    EXPECT_FALSE(run.err.empty()) << bad;
  }
  EXPECT_FALSE(fs::exists(home / "state" / "vireth")) << "a rejected command line starts nothing";
}

TEST_F(Headless, ListsDevicesAndModelsOnAFreshDataFolder) {
  auto run = vireth("--list-devices --list-models");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("transcribe compute devices:\n  index=0 kind=cpu ")) << run.out;
  EXPECT_EQ(run.out.find("Available models"), std::string::npos) << "the device list alone without a WAV";

  add_speech_model();
  run = vireth("--list-models --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto list = Json::parse(run.out);
  ASSERT_TRUE(list.is_array());
  bool found = false;
  for (const auto& m : list) found = found || (m["id"] == "trained" && m["is_downloaded"] == true);
  EXPECT_TRUE(found) << run.out;
  EXPECT_EQ(run.err.find("compute devices"), std::string::npos);

  run = vireth("--list-models");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\u2713  trained"), std::string::npos) << run.out;
}

TEST_F(Headless, TranscribesAWavRepeatedAsJson) {
  const bool real = add_speech_model();
  const auto wav = speak("the weather is nice today");
  auto run = vireth("-f '" + wav.string() + "' --model trained --repeat 3 --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto line = Json::parse(run.out);
  EXPECT_EQ(line["model"], "trained");
  EXPECT_EQ(line["path"], "batch");
  EXPECT_EQ(line["requested_device"], "settings");
  ASSERT_EQ(line["transcribe_ms"].size(), 3u);
  EXPECT_EQ(line["best_ms"], *std::min_element(line["transcribe_ms"].begin(), line["transcribe_ms"].end()));
  EXPECT_TRUE(line["audio_secs"].is_number_float());
  std::vector<std::string> keys;
  for (const auto& [k, v] : line.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"audio_secs", "best_ms", "bound_backend", "load_ms", "model", "path",
                                            "requested_device", "rtf", "text", "transcribe_ms"}));
  if (real) {
    EXPECT_NE(line["text"].get<std::string>().find("weather"), std::string::npos) << line["text"];
  }

  run = vireth("--transcribe-file '" + wav.string() + "' --model trained --pieces");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" path=pieces audio="), std::string::npos) << run.out;
  if (real) {
    EXPECT_NE(run.out.find("weather"), std::string::npos) << run.out;
  }
}

// Speech model files of the newer families, dropped into the models folder by the user: each is a
// model of its own that the program transcribes with (scripted files: their decoders spell
// "hello world", or "hi", whatever they hear).
TEST_F(Headless, UserAddedModelsOfEachFamilyTranscribe) {
  const std::vector<std::string> script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  transcribe::fixtures::CohereSpec cohere;
  cohere.scripted = true;
  cohere.script = script;
  ASSERT_TRUE(transcribe::fixtures::write_cohere(cohere, (models() / "cohere.gguf").string()).has_value());
  transcribe::fixtures::CanarySpec canary;
  canary.prompt_format = "canary2";
  canary.scripted = true;
  canary.script = script;
  ASSERT_TRUE(transcribe::fixtures::write_canary(canary, (models() / "canary.gguf").string()).has_value());
  transcribe::fixtures::GigaamSpec gigaam;
  gigaam.scripted = true;
  gigaam.script = script;
  ASSERT_TRUE(transcribe::fixtures::write_gigaam(gigaam, (models() / "gigaam.gguf").string()).has_value());
  transcribe::fixtures::MedasrSpec medasr;  // its scripted CTC head says "hello" on every frame
  medasr.scripted = true;
  medasr.script = {script[0]};
  ASSERT_TRUE(transcribe::fixtures::write_medasr(medasr, (models() / "medasr.gguf").string()).has_value());
  transcribe::fixtures::Qwen3AsrSpec qwen3;  // its scripted decoder says "hi"
  qwen3.scripted = true;
  ASSERT_TRUE(transcribe::fixtures::write_qwen3_asr(qwen3, (models() / "qwen3.gguf").string()).has_value());
  transcribe::fixtures::VoxtralSpec voxtral;  // its scripted decoder says "hello world"
  voxtral.scripted = true;
  ASSERT_TRUE(transcribe::fixtures::write_voxtral(voxtral, (models() / "voxtral.gguf").string()).has_value());
  transcribe::fixtures::CanaryQwenSpec canary_qwen;  // its scripted decoder says "<asr_text>hi"
  canary_qwen.scripted = true;
  ASSERT_TRUE(
      transcribe::fixtures::write_canary_qwen(canary_qwen, (models() / "canary-qwen.gguf").string()).has_value());
  transcribe::fixtures::GraniteSpec granite;  // byte-level pieces: "\xC4\xA0" is the blank
  granite.scripted = true;
  granite.script = {"hello", "\xC4\xA0world"};
  ASSERT_TRUE(transcribe::fixtures::write_granite(granite, (models() / "granite.gguf").string()).has_value());
  transcribe::fixtures::GraniteNarSpec granite_nar;  // its refinement pass turns the draft into "hello world"
  granite_nar.scripted = true;
  ASSERT_TRUE(
      transcribe::fixtures::write_granite_nar(granite_nar, (models() / "granite-nar.gguf").string()).has_value());
  transcribe::fixtures::FunasrNanoSpec funasr;  // its scripted decoder says "hi"
  funasr.scripted = true;
  ASSERT_TRUE(transcribe::fixtures::write_funasr_nano(funasr, (models() / "funasr.gguf").string()).has_value());
  transcribe::fixtures::VoxtralRealtimeSpec realtime;  // its scripted decoder says "hello world" after the pads
  realtime.scripted = true;
  ASSERT_TRUE(
      transcribe::fixtures::write_voxtral_realtime(realtime, (models() / "voxtral-realtime.gguf").string()).has_value());
  const auto wav = speak("the weather is nice today");
  for (const auto& [model, text] :
       {std::pair{"cohere", "hello world"}, {"canary", "hello world"}, {"gigaam", "hello world"}, {"medasr", "hello"},
        {"qwen3", "hi"}, {"canary-qwen", "<asr_text>hi"}, {"granite", "hello world"}, {"granite-nar", "hello world"},
        {"funasr", "hi"}, {"voxtral", "hello world"}, {"voxtral-realtime", "hello world"}}) {
    const auto run = vireth("-f '" + wav.string() + "' --model " + model + " --json");
    ASSERT_EQ(run.status, 0) << model << ": " << run.err;
    const auto line = Json::parse(run.out, nullptr, false);
    ASSERT_TRUE(line.is_object()) << model << ": " << run.out;
    EXPECT_EQ(line["model"], model);
    EXPECT_EQ(line["text"], text) << model;  // the headless run prints the engine's text
  }
}

// A headless run leaves spoken numbers as words, though the settings ask for digits in English.
TEST_F(Headless, SpokenNumbersStayWords) {
  const bool real = add_speech_model();
  const auto wav = speak("I need twenty three chairs and seven tables for the meeting");
  ASSERT_EQ(vireth("--list-models").status, 0);  // writes the settings
  const auto store = home / "data" / "vireth" / "settings_store.json";
  auto stored = Json::parse(test_fixtures::read_text(store));
  ASSERT_TRUE(stored["settings"]["format_numbers_as_digits"].get<bool>());
  stored["settings"]["selected_language"] = "en";
  std::ofstream(store, std::ios::binary | std::ios::trunc) << stored.dump();
  const auto run = vireth("-f '" + wav.string() + "' --model trained --json");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = Json::parse(run.out)["text"];
  if (!real) VIRETH_SKIP_OR_FAIL_IN_CI("the seeded model hears no numbers: " << text);
  EXPECT_NE(text.find("twenty"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << text;
}

TEST_F(Headless, FailuresEndWithTheirStatus) {
  add_speech_model();
  const auto wav = speak("hello");
  struct Case {
    std::string args;
    int status;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"-f '" + (home / "absent.wav").string() + "'", 2, "error: cannot open " + (home / "absent.wav").string() + ": "},
      {"-f '" + wav.string() + "' --model no-such-model", 1, "error: load_model('no-such-model') failed: "},
      {"-f '" + wav.string() + "' --model trained --names '" + (home / "absent.txt").string() + "'", 2,
       "error: cannot read " + (home / "absent.txt").string() + ": "},
      {"-f '" + wav.string() + "' --model trained --replay w12", 2, "error: --replay needs --replay-line SHORT,LONG"},
      {"-f '" + wav.string() + "' --model trained --replay x --replay-line 1,2", 2, "error: --replay takes pieces, c or w12"},
      {"-f '" + wav.string() + "' --model trained --replay x", 2, "error: --replay needs --replay-line SHORT,LONG"},
      {"-f '" + wav.string() + "' --model trained --stream", 1,
       "error: transcribe failed: the stream produced no result (the model may not support streaming)"},
  };
  for (const auto& c : cases) {
    const auto run = vireth(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.err_start), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_TRUE(run.out.empty()) << c.args;
  }
}

// A model file whose front end cannot be run (no hop, no FFT, an FFT shorter than its window, a
// hop past its FFT) is refused when it is loaded: the run ends with the load error naming the key,
// not with a signal at the load or in the transcription, nor with a transcript of skipped audio.
TEST_F(Headless, AModelWithAnUnusableFrontEndIsRefusedAtLoad) {
  expect_refused_at_load({
      {"canary-qwen-no-hop", {{"stt.frontend.hop_length", 0}},
       "canary_qwen: \"stt.frontend.hop_length\" is 0, out of range [1, 16384]"},
      {"canary-qwen-no-fft", {{"stt.frontend.n_fft", 0}},
       "canary_qwen: \"stt.frontend.n_fft\" is 0, out of range [2, 16384]"},
      {"voxtral-no-fft", {{"stt.frontend.n_fft", 0}}, "voxtral: \"stt.frontend.n_fft\" is 0, out of range [2, 16384]"},
      {"voxtral-short-fft", {{"stt.frontend.n_fft", 256}, {"stt.frontend.win_length", 400}},
       "voxtral: \"stt.frontend.win_length\" is 400, out of range [1, 256]"},
      {"sensevoice-long-hop", {{"stt.frontend.n_fft", 512}, {"stt.frontend.hop_length", 1024}},
       "sensevoice: \"stt.frontend.hop_length\" is 1024, out of range [1, 512]"},
      {"voxtral-realtime-long-hop", {{"stt.frontend.hop_length", 800}},
       "voxtral_realtime: \"stt.frontend.hop_length\" is 800, out of range [1, 400]"},
  });
}

// A model file that claims sizes it does not hold (2^31 - 1 decoder layers, a head of 2^31 - 1
// values) is refused when it is loaded, naming what is wrong: not with "out of memory" after asking
// for a table of that many layers, nor by a product that does not fit its integer.
TEST_F(Headless, AModelClaimingSizesItDoesNotHoldIsRefusedAtLoad) {
  expect_refused_at_load({
      {"granite-many-layers", {{"stt.granite.decoder.n_layers", 0x7FFFFFFF}},
       "granite: missing tensor \"dec.blocks.2.norm_attn.weight\""},
      {"canary-qwen-huge-head", {{"stt.canary_qwen.decoder.head_dim", 0x7FFFFFFF}},
       "canary_qwen: dec.n_heads(2) * dec.head_dim(2147483647) != dec.hidden(16)"},
  });
}

// A moonshine file that claims a position cap of 2^20 and a decoder that never ends: a second of
// audio is decoded to its budget by length (6.5 tokens a second and 24 more, 30 tokens), not to the
// claimed cap, and the run ends saying so.
TEST_F(Headless, AMoonshineDecodeIsBoundedByTheAudiosLength) {
  add_endless_moonshine("moonshine-long-cap");
  const auto wav = home / "second.wav";
  ASSERT_EQ(std::system(("sox -D -n -r 16000 -c 1 -b 16 '" + wav.string() + "' synth 1 sine 440 2>/dev/null").c_str()), 0);
  const auto run = vireth("-f '" + wav.string() + "' --model moonshine-long-cap");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("moonshine run: output truncated at 30 tokens \xE2\x80\x94 decode reached the generation "
                         "budget (30) before end-of-stream"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("error: transcribe failed: "), std::string::npos) << run.err;
}

// On a machine with the CPU alone the Auto back end is the CPU: every row is an Auto row.
TEST_F(Headless, SpeedTableTimesEachThreadCandidateAndKeepsTheModelSelected) {
  add_speech_model();
  const auto wav = speak("hello world");
  const auto run = vireth("-f '" + wav.string() + "' --model trained --speed-table");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line: " << run.out;
  const auto table = nlohmann::ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : table.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model_id", "measured_at", "default_threads", "configs", "chosen", "c_path",
                                            "fingerprint"}));
  EXPECT_EQ(table["model_id"], "trained");
  EXPECT_GT(table["measured_at"].get<std::int64_t>(), 1'700'000'000);
  ASSERT_TRUE(table["fingerprint"].is_string()) << run.out;
  const auto fingerprint = table["fingerprint"].get<std::string>();
  EXPECT_NE(fingerprint.find(" linux-x86_64 cpu "), std::string::npos) << fingerprint;
  EXPECT_NE(fingerprint.find(" cores "), std::string::npos) << fingerprint;
  EXPECT_NE(fingerprint.find(" mem "), std::string::npos) << fingerprint;
  const auto& configs = table["configs"];
  ASSERT_FALSE(configs.empty()) << run.out;
  std::set<int> threads;
  for (const auto& row : configs) {
    EXPECT_EQ(row["backend"], "CPU");
    EXPECT_EQ(row["cpu"], false) << "no row repeats an Auto row";
    EXPECT_GT(row["short_s"].get<double>(), 0.0);
    EXPECT_GT(row["long_s"].get<double>(), 0.0);
    EXPECT_TRUE(threads.insert(row["threads"].get<int>()).second) << run.out;
  }
  EXPECT_LT(table["chosen"].get<std::size_t>(), configs.size());
  EXPECT_NE(run.err.find("speed table: CPU "), std::string::npos) << run.err;
  const auto stored = Json::parse(test_fixtures::read_text(home / "data" / "vireth" / "settings_store.json"));
  EXPECT_NE(stored.dump().find("\"selected_model\":\"trained\""), std::string::npos) << "the tested model stays selected";
  EXPECT_EQ(stored.dump().find("\"decode_costs\":[{"), std::string::npos) << "nothing is stored";
}

// With the tensor layer's test GPU device the Auto back end is that device: its rows come first,
// the strict CPU back end's after them.
TEST_F(Headless, SpeedTableTimesTheAutoDeviceBeforeTheCpu) {
  if (!add_speech_model()) VIRETH_SKIP_OR_FAIL_IN_CI("the trained model is not in the tree");
  const auto wav = speak("hello world");
  setenv("TRANSCRIBE_TEST_GPU", "Vulkan", 1);
  const auto run = vireth("-f '" + wav.string() + "' --model trained --speed-table");
  unsetenv("TRANSCRIBE_TEST_GPU");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto configs = Json::parse(run.out)["configs"];
  std::vector<bool> cpu;
  for (const auto& row : configs) {
    cpu.push_back(row["cpu"].get<bool>());
    EXPECT_EQ(row["backend"].get<std::string>().starts_with("Vulkan"), !cpu.back()) << run.out;
  }
  ASSERT_EQ(cpu.size() % 2, 0u) << run.out;
  EXPECT_EQ(std::count(cpu.begin(), cpu.end(), false), static_cast<std::ptrdiff_t>(cpu.size() / 2)) << run.out;
  EXPECT_TRUE(std::is_sorted(cpu.begin(), cpu.end())) << "the Auto rows first: " << run.out;
}

// A model that loads on both back ends but whose every decode fails (its decoder says "world"
// until the audio's token budget is spent) has no usable row: no table, status 1.
TEST_F(Headless, SpeedTableOfAModelWhoseDecodesFailIsNoTable) {
  add_endless_moonshine("moonshine-endless");
  const auto wav = speak("hello world");
  const auto run = vireth("-f '" + wav.string() + "' --model moonshine-endless --speed-table");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("error: no speed table\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("speed table: "), std::string::npos) << run.err;
  for (const char* backend : {"Auto", "CPU"})
    EXPECT_NE(run.err.find(std::string("Speed self-test table: ") + backend + " backend not timed (output truncated"),
              std::string::npos)
        << backend << "\n" << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  const auto stored = Json::parse(test_fixtures::read_text(home / "data" / "vireth" / "settings_store.json"));
  EXPECT_EQ(stored.dump().find("\"decode_costs\":[{"), std::string::npos) << "nothing is stored";
}

TEST_F(Headless, StreamsThroughTheLiveStreamPath) {
  ASSERT_TRUE(transcribe::fixtures::write_parakeet(scripted_streaming(), (models() / "live.gguf").string()).has_value());
  const auto wav = speak("hello world");
  const auto run = vireth("-f '" + wav.string() + "' --model live --stream");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" path=stream "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("text: hello world"), std::string::npos) << run.out;
}

// A user-added realtime voxtral file streams through the same live path.
TEST_F(Headless, RealtimeVoxtralStreamsThroughTheLiveStreamPath) {
  transcribe::fixtures::VoxtralRealtimeSpec spec;  // its scripted decoder says "hello world" after the pads
  spec.scripted = true;
  ASSERT_TRUE(transcribe::fixtures::write_voxtral_realtime(spec, (models() / "realtime.gguf").string()).has_value());
  const auto wav = speak("hello world");
  const auto run = vireth("-f '" + wav.string() + "' --model realtime --stream");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" path=stream "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("text: hello world"), std::string::npos) << run.out;
}

TEST_F(Headless, CWindowsCountOnlyTheFirstNWindowsAndDecodeTheRestAsOnePiece) {
  add_scripted_model();
  const auto wav = long_recording("hello world", 30);  // windows 0 and 1 are ready while recording
  const struct {
    std::string options;
    std::string_view rest;  // the seam line's account of where the one piece of the rest starts
  } cases[] = {
      {"--c-windows 0", "then the rest as one piece from 0.0 s"},
      {"--c-windows 1", "then the rest as one piece from 12.0 s"},
      {"--c-windows 1 --c-hook --c-repairs 0", "then the rest as one piece from 12.0 s"},
      {"--c-windows 5", "then the rest as one piece from 24.0 s"},  // only two windows are ready
  };
  for (const auto& c : cases) {
    const auto run = vireth("-f '" + wav.string() + "' --model seeded " + c.options);
    ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_NE(run.out.find(" path=c-windows "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("text: hello world"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.rest), std::string::npos) << c.options << "\n" << run.err;
  }
  const auto windows = vireth("-f '" + wav.string() + "' --model seeded --windows");
  ASSERT_EQ(windows.status, 0) << windows.err;
  EXPECT_EQ(windows.err.find("then the rest as one piece"), std::string::npos) << windows.err;
}

TEST_F(Headless, PiecesMergeHoldsThePushesFromKForOnePieceAtTheFinish) {
  add_scripted_model();
  const auto wav = long_recording("hello world", 20);
  const std::string merged = "Rolling transcription: the last 20.0 s decoded as one piece at stop";
  const struct {
    std::string options;
    bool merged;
  } cases[] = {{"--pieces --pieces-merge 0", true}, {"--pieces --pieces-merge 0 --c-hook", true}, {"--pieces", false},
               {"--pieces --c-hook", false}};  // the hook travels only inside a plan
  for (const auto& c : cases) {
    const auto run = vireth("-f '" + wav.string() + "' --model seeded " + c.options);
    ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_NE(run.out.find(" path=pieces "), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(merged) != std::string::npos, c.merged) << c.options << "\n" << run.err;
  }
}

TEST_F(Headless, ReplaysInRealTimeAndReportsTheWait) {
  const bool real = add_speech_model();
  const auto wav = speak("the weather is nice today");
  const auto run = vireth("-f '" + wav.string() + "' --model trained --replay pieces --replay-line 0.05,0.1 "
                          "--replay-throttle nonsense --replay-prior -1");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto line = Json::parse(run.out);
  EXPECT_EQ(line["path"], "pieces");
  EXPECT_EQ(line["guard"], true);
  EXPECT_EQ(line["throttle"], nullptr);
  EXPECT_EQ(line["pace"], 1.0);
  EXPECT_EQ(line["live_scale"], 1.0);
  EXPECT_TRUE(line["wait_ms"].is_number_unsigned());
  if (real) {
    EXPECT_NE(line["text"].get<std::string>().find("weather"), std::string::npos) << line["text"];
  }
}

}  // namespace
}  // namespace vireth
