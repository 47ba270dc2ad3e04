// transcribe-cli end to end: each subcommand on fixtures made here.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "canary_fixtures.h"
#include "canary_qwen_fixtures.h"
#include "cohere_fixtures.h"
#include "fixtures.h"
#include "funasr_nano_fixtures.h"
#include "gigaam_fixtures.h"
#include "medasr_fixtures.h"
#include "granite_fixtures.h"
#include "granite_nar_fixtures.h"
#include "moonshine_fixtures.h"
#include "moonshine_streaming_fixtures.h"
#include "qwen3_asr_fixtures.h"
#include "voxtral_fixtures.h"
#include "voxtral_realtime_fixtures.h"
#include "parakeet_fixtures.h"
#include "sensevoice_fixtures.h"
#include "whisper_fixtures.h"
#include "tensor/gguf/file.h"
#include "test_fixtures.h"
#include "tokenizer.h"
#include "transcribe.h"

namespace transcribe {
namespace {

TEST(Cli, VersionAndStatus) {
  EXPECT_EQ(run_cli("version").out, "0.1.1\n");
  EXPECT_EQ(run_cli("status 18").out, "output truncated: decode hit the context/generation cap before end-of-stream\n");
  EXPECT_EQ(run_cli("status 99").out, "unknown status\n");
}

TEST(Cli, Devices) {
  const Output o = run_cli("devices");
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.out.find("cpu"), std::string::npos) << o.out;
}

TEST(Cli, LoadFailuresCarryTheirStatus) {
  const Output missing = run_cli("info " + temp("absent.gguf"));
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.out.find("file not found (status 3)"), std::string::npos) << missing.out;
  const std::string legacy = temp("legacy.bin");
  std::ofstream(legacy, std::ios::binary) << "lmgg" << std::string(32, '\0');
  const Output l = run_cli("info " + legacy);
  EXPECT_EQ(l.code, 4);
  EXPECT_NE(l.out.find("whisper-bin: short read on hparams"), std::string::npos) << l.out;
  const std::string model = temp("keyless.gguf");
  ASSERT_TRUE(fixtures::write_model(fixtures::tokenizer_fixture("voxtral_realtime"), model).has_value());
  const Output r = run_cli("run " + model + " " + tone_wav() + " --json");
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.out.find("voxtral_realtime: required KV \"stt.voxtral_realtime.encoder.n_layers\" missing or wrong type"),
            std::string::npos)
      << r.out;
}

TEST(Cli, GgufDumpAndTokenize) {
  const std::string model = temp("tok.gguf");
  ASSERT_TRUE(fixtures::write_model(fixtures::tokenizer_fixture("parakeet"), model).has_value());
  const Output d = run_cli("gguf-dump " + model);
  EXPECT_EQ(d.code, 0);
  EXPECT_NE(d.out.find("general.architecture: \"parakeet\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("tensor test.weight f32 [4, 3]"), std::string::npos) << d.out;
  const Output t = run_cli("tokenize " + model + " 'hello world'");
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.out, "11 15\nhello world\n");
}


TEST(Cli, Mel) {
  const Output o = run_cli("mel " + tone_wav());
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.rfind("mels 128 frames 101 ", 0), 0u) << o.out;
}

TEST(Cli, ParakeetInfoRunAndStream) {
  struct Case {
    const char* head;
    const char* style;
    std::string info;  // lines that must appear
    std::string run;   // the whole output of `run --words`
  } cases[] = {
      {"tdt", "regular", "variant: tdt-0.6b-v2\nbackend: CPU\nsample_rate: 16000\nstreaming: 0\ntranslate: 0\n"
                         "timestamps: token\nlang_detect: 0\nlanguages:\nhead: tdt\n",
       "hello world\n0-240 ms\thello\n240-400 ms\tworld\n"},
      {"rnnt", "chunked_limited", "streaming: 1\n", "hello world\n0-80 ms\thello\n0-80 ms\tworld\n"},
      {"ctc", "chunked_limited_with_rc", "head: ctc\n", ""},
      {"rnnt", "chunked_limited_with_rc", "streaming: 1\n", ""},
  };
  for (const auto& c : cases) {
    fixtures::ParakeetSpec spec;
    spec.head = c.head;
    spec.style = c.style;
    spec.att_left = 8;
    spec.att_right = 1;
    spec.chunk_left = {4};
    spec.chunk_chunk = {2};
    spec.chunk_right = {1};
    spec.conv_left = 2;
    spec.conv_right = 0;
    spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
    const std::string model = temp("parakeet.gguf");
    ASSERT_TRUE(fixtures::write_parakeet(spec, model).has_value());
    const Output info = run_cli("info " + model);
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find(c.info), std::string::npos) << c.head << "\n" << info.out;
    if (!c.run.empty()) {
      const Output run = run_cli("run " + model + " " + tone_wav() + " --words");
      EXPECT_EQ(run.code, 0);
      EXPECT_NE(run.out.find(c.run), std::string::npos) << c.head << "\n" << run.out;  // after any log lines
    }
    if (std::string(c.head) == "rnnt") {
      const Output stream = run_cli("stream " + model + " " + tone_wav());
      EXPECT_EQ(stream.code, 0);
      EXPECT_NE(stream.out.find("[1] hello world | \nfinal: hello world\n"), std::string::npos) << stream.out;
    }
  }
}

// A cohere_asr file reaches its family: the scripted decoder spells its text.
TEST(Cli, CohereRun) {
  fixtures::CohereSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  const std::string model = temp("cohere.gguf");
  ASSERT_TRUE(fixtures::write_cohere(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: cohere-asr\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A canary file reaches its family through both prompt formats: the scripted decoder spells its text.
TEST(Cli, CanaryRun) {
  for (const char* format : {"canary", "canary2"}) {
    fixtures::CanarySpec spec;
    spec.prompt_format = format;
    spec.scripted = true;
    spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
    const std::string model = temp((std::string(format) + ".gguf").c_str());
    ASSERT_TRUE(fixtures::write_canary(spec, model).has_value());
    const Output info = run_cli("info " + model);
    EXPECT_EQ(info.code, 0) << info.out;
    EXPECT_NE(info.out.find("variant: canary\n"), std::string::npos) << info.out;
    const Output o = run_cli("run " + model + " " + tone_wav());
    EXPECT_EQ(o.code, 0) << o.out;
    EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << format << "\n" << o.out;
  }
}

// A qwen3_asr file reaches its family: the scripted decoder's language tag is cut from its text.
TEST(Cli, Qwen3AsrRun) {
  fixtures::Qwen3AsrSpec spec;
  spec.scripted = true;
  const std::string model = temp("qwen3-asr.gguf");
  ASSERT_TRUE(fixtures::write_qwen3_asr(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: qwen3-asr\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hi\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("asr_text"), std::string::npos) << o.out;
}

// A voxtral file reaches its family: the scripted decoder spells its text.
TEST(Cli, VoxtralRun) {
  fixtures::VoxtralSpec spec;
  spec.scripted = true;
  const std::string model = temp("voxtral.gguf");
  ASSERT_TRUE(fixtures::write_voxtral(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: voxtral-mini-3b-2507\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A realtime voxtral file reaches its family: the scripted decoder spells its text after the pads.
TEST(Cli, VoxtralRealtimeRun) {
  fixtures::VoxtralRealtimeSpec spec;
  spec.scripted = true;
  const std::string model = temp("voxtral-realtime.gguf");
  ASSERT_TRUE(fixtures::write_voxtral_realtime(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: voxtral-mini-4b-realtime-2602\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
  EXPECT_NE(info.out.find("streaming: 1\n"), std::string::npos) << info.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: hello world\n"), std::string::npos) << stream.out;
}

// On a seeded realtime voxtral file (one second: all positions inside the decoder's window) the
// stream's final text is the one-shot run's.
TEST(Cli, VoxtralRealtimeStreamEqualsRun) {
  const std::string model = temp("voxtral-realtime-seeded.gguf");
  ASSERT_TRUE(fixtures::write_voxtral_realtime({}, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  ASSERT_EQ(o.code, 0) << o.out;
  const size_t eol = o.out.find('\n');
  ASSERT_NE(eol, std::string::npos) << o.out;
  const std::string text = o.out.substr(0, eol);
  EXPECT_FALSE(text.empty());
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: " + text + "\n"), std::string::npos) << text << "\n" << stream.out;
}

// A canary_qwen file reaches its family: the scripted decoder's text comes back as it is, tag included.
TEST(Cli, CanaryQwenRun) {
  fixtures::CanaryQwenSpec spec;
  spec.scripted = true;
  const std::string model = temp("canary-qwen.gguf");
  ASSERT_TRUE(fixtures::write_canary_qwen(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: canary-qwen-2.5b\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("<asr_text>hi\n"), std::string::npos) << o.out;
}

// A funasr_nano file reaches its family: the scripted decoder says "hi".
TEST(Cli, FunasrNanoRun) {
  fixtures::FunasrNanoSpec spec;
  spec.scripted = true;
  const std::string model = temp("funasr-nano.gguf");
  ASSERT_TRUE(fixtures::write_funasr_nano(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: fun-asr-nano-2512\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hi\n"), std::string::npos) << o.out;
}

// A transcript that is not UTF-8 (byte pieces that form no character) is printed as JSON with a
// replacement character for each invalid sequence, the run's status as its code.
TEST(Cli, RunJsonReplacesBytesThatAreNotUtf8) {
  const struct {
    std::vector<std::string> after_hi;
    std::string text;
  } cases[] = {
      {{"ÿ"}, "hi\uFFFD"},               // 0xFF, never in UTF-8
      {{"Ã"}, "hi\uFFFD"},               // 0xC3, a lead byte with nothing after it
      {{"Ã", "©", "ÿ"}, "hi\u00E9\uFFFD"},  // "é" then 0xFF
  };
  for (const auto& c : cases) {
    fixtures::FunasrNanoSpec spec;
    spec.scripted = true;
    spec.script_after_hi = c.after_hi;
    const std::string model = temp("funasr-nano-bytes.gguf");
    ASSERT_TRUE(fixtures::write_funasr_nano(spec, model).has_value());
    const Output o = run_cli("run " + model + " " + tone_wav() + " --json");
    EXPECT_EQ(o.code, 0) << o.out;
    const auto start = o.out.find('{');
    ASSERT_NE(start, std::string::npos) << o.out;
    const auto j = nlohmann::json::parse(o.out.substr(start), nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    EXPECT_EQ(j["text"], c.text) << o.out;
  }
}

// A gigaam file reaches its family: the scripted joint spells its text.
TEST(Cli, GigaamRun) {
  fixtures::GigaamSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello", "\xE2\x96\x81world"};
  const std::string model = temp("gigaam.gguf");
  ASSERT_TRUE(fixtures::write_gigaam(spec, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A medasr file reaches its family: the scripted CTC head says its one piece.
TEST(Cli, MedasrRun) {
  fixtures::MedasrSpec spec;
  spec.scripted = true;
  spec.script = {"\xE2\x96\x81hello"};
  const std::string model = temp("medasr.gguf");
  ASSERT_TRUE(fixtures::write_medasr(spec, model).has_value());
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello\n"), std::string::npos) << o.out;
}

// A granite_speech file reaches its family; with --words the run asks for word times and the
// scripted decoder's end-time tags become the words' times (without it the tags stay in the text).
TEST(Cli, GraniteRunWithWords) {
  fixtures::GraniteSpec spec;  // spells "hello [T:45] world [T:82]"
  spec.scripted = true;
  const std::string model = temp("granite.gguf");
  ASSERT_TRUE(fixtures::write_granite(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: granite-speech\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("timestamps: word\n"), std::string::npos) << info.out;
  const Output words = run_cli("run " + model + " " + tone_wav() + " --words");
  EXPECT_EQ(words.code, 0) << words.out;
  EXPECT_NE(words.out.find("hello world\n0-450 ms\thello\n450-820 ms\tworld\n"), std::string::npos) << words.out;
  const Output plain = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(plain.code, 0) << plain.out;
  EXPECT_NE(plain.out.find("hello [T:45] world [T:82]\n"), std::string::npos) << plain.out;
}

// A non-autoregressive granite_speech file reaches its family: the scripted first pass gives one
// draft piece and the refinement pass turns it into the set text.
TEST(Cli, GraniteNarRun) {
  fixtures::GraniteNarSpec spec;
  spec.scripted = true;
  const std::string model = temp("granite-nar.gguf");
  ASSERT_TRUE(fixtures::write_granite_nar(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("variant: granite-speech-nar\n"), std::string::npos) << info.out;
  const Output o = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find(std::string(fixtures::kGraniteNarScriptText) + "\n"), std::string::npos) << o.out;
}

// The models take 16 kHz audio and the tool does not resample: other rates are refused with both
// rates and the engine's sample-rate status, by the one-shot run and by the stream, before either
// starts.
TEST(Cli, AudioAtAnotherSampleRateIsRefused) {
  fixtures::ParakeetSpec spec;
  spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
  const std::string model = temp("rates.gguf");
  ASSERT_TRUE(fixtures::write_parakeet(spec, model).has_value());
  for (const char* command : {"run", "stream"}) {
    for (const int rate : {44100, 22050, 8000}) {
      SCOPED_TRACE(std::string(command) + " at " + std::to_string(rate) + " Hz");
      const std::string wav = tone_wav(rate);
      const Output o = run_cli(std::string(command) + " " + model + " " + wav);
      EXPECT_EQ(o.code, 9) << o.out;
      EXPECT_NE(o.out.find(wav + ": the audio is " + std::to_string(rate) +
                           " Hz, the model takes 16000 Hz: sample rate mismatch (status 9)\n"),
                std::string::npos)
          << o.out;
    }
  }
  const Output o = run_cli("run " + model + " " + tone_wav(16000));
  EXPECT_EQ(o.code, 0) << o.out;
  EXPECT_NE(o.out.find("hello world\n"), std::string::npos) << o.out;
}

// A float file whose samples are not all finite is refused before any run, naming how many are not.
TEST(Cli, AudioOfSamplesThatAreNotFiniteIsRefused) {
  const std::string model = temp("not-finite-model.gguf");
  ASSERT_TRUE(fixtures::write_parakeet({}, model).has_value());
  const struct {
    const char* label;
    float value;
    size_t count;
  } cases[] = {{"all NaN", NAN, 16000}, {"one infinite sample", INFINITY, 1}, {"one negative infinity", -INFINITY, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string wav = temp("not-finite.wav");
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    std::vector<float> s(16000, 0.1f);
    std::fill(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(c.count), c.value);
    sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
    for (const char* command : {"run ", "stream "}) {
      const Output o = run_cli(command + model + " " + wav);
      EXPECT_EQ(o.code, TRANSCRIBE_ERR_INVALID_ARGUMENT) << command << o.out;
      EXPECT_NE(o.out.find(wav + ": cannot read audio: " + std::to_string(c.count) +
                           " of 16000 samples are not finite (NaN or infinite)\n"),
                std::string::npos) << command << o.out;
    }
  }
}

// A FIFO given as the audio is refused at once instead of waiting for a writer.
TEST(Cli, AudioThatIsNotARegularFileIsRefused) {
  const std::string model = temp("fifo-model.gguf");
  ASSERT_TRUE(fixtures::write_parakeet({}, model).has_value());
  for (const char* command : {"run ", "stream ", "mel "}) {
    SCOPED_TRACE(command);
    Output o;
    const std::string fifo = temp("audio.fifo");
    EXPECT_TRUE(vireth::test_fixtures::returns_without_a_writer(fifo, [&](const std::string& path) {
      o = run_cli(command + (std::string(command) == "mel " ? "" : model + " ") + path);
    })) << "the tool waited for a writer";
    EXPECT_EQ(o.code, TRANSCRIBE_ERR_INVALID_ARGUMENT) << o.out;
    EXPECT_NE(o.out.find(fifo + ": cannot read audio: not a regular file\n"), std::string::npos) << o.out;
  }
}


// A legacy whisper file and a GGUF file of the same scripted weights print the same text.
TEST(Cli, WhisperLegacyAndGgufRunAlike) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper.gguf"), legacy = temp("whisper.bin");
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  ASSERT_TRUE(fixtures::write_legacy_whisper(spec, legacy).has_value());
  for (const char* flags : {"", " --json"}) {
    const Output a = run_cli("run " + gguf + " " + tone_wav() + flags), b = run_cli("run " + legacy + " " + tone_wav() + flags);
    EXPECT_EQ(a.code, 0) << a.out;
    EXPECT_EQ(b.code, 0) << b.out;
    const std::string want = *flags ? "\"text\": \"hello world\",\n  \"language\": \"de\"" : "hello world\n";
    EXPECT_NE(a.out.find(want), std::string::npos) << a.out;
    EXPECT_NE(b.out.find(want), std::string::npos) << b.out;
  }
}

// Without timestamps the result is one segment holding the whole text with no times (with them,
// the window's segment ends where the window does); the flag does not go with --words.
TEST(Cli, RunWithoutTimestamps) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper-no-ts.gguf");
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  const Output with = run_cli("run " + gguf + " " + tone_wav() + " --json --language de");
  const Output without = run_cli("run " + gguf + " " + tone_wav() + " --json --language de --no-timestamps");
  ASSERT_EQ(with.code, 0) << with.out;
  ASSERT_EQ(without.code, 0) << without.out;
  const auto timed = nlohmann::json::parse(with.out)["segments"], plain = nlohmann::json::parse(without.out)["segments"];
  ASSERT_EQ(timed.size(), 1u) << with.out;
  EXPECT_EQ(timed[0]["t1_ms"], 30000) << with.out;
  EXPECT_EQ(plain, nlohmann::json::parse(R"([{"t0_ms": 0, "t1_ms": 0, "text": "hello world"}])")) << without.out;
  const Output both = run_cli("run " + gguf + " " + tone_wav() + " --no-timestamps --words");
  EXPECT_NE(both.code, 0) << both.out;
  EXPECT_NE(both.out.find("--words"), std::string::npos) << both.out;
}

// A list of runs goes through one loaded model in its order, each line in its own language, a
// line without one in --language's or, without that, in the one the model detects (the scripted
// decoder picks "de"; a given language is not reported as detected); a line's language the
// model does not know fails that file alone. A list that cannot be read or names no file, and
// files named both ways, are refused.
TEST(Cli, RunAListOfFilesEachInItsOwnLanguage) {
  const auto spec = hello_world_whisper().spec;
  const std::string gguf = temp("whisper-list.gguf"), list = temp("runs.txt"), wav = tone_wav();
  ASSERT_TRUE(fixtures::write_whisper(spec, gguf).has_value());
  const struct {
    std::string lines;
    const char* options;
    int code;
    std::vector<std::string> detected;
  } cases[] = {
      {wav + "\tfr\n\n" + wav + "\n" + wav + "\tit\n", "", 0, {"", "de", ""}},
      {wav + "\tfr\n\n" + wav + "\n" + wav + "\tit\n", " --language es", 0, {"", "", ""}},
      {wav + "\n" + wav + "\tzz\n" + wav + "\tfr\n", "", TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, {"de", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines + c.options);
    std::ofstream(list) << c.lines;
    const Output o = run_cli("run " + gguf + " --list " + list + " --json --no-timestamps" + c.options);
    EXPECT_EQ(o.code, c.code) << o.out;
    const auto results = nlohmann::json::parse(o.out.substr(o.out.find("[\n")), nullptr, false);
    ASSERT_TRUE(results.is_array()) << o.out;
    std::vector<std::string> detected;
    for (const auto& r : results) {
      EXPECT_EQ(r["file"], wav);
      EXPECT_EQ(r["text"], "hello world");
      detected.push_back(r["language"]);
    }
    EXPECT_EQ(detected, c.detected) << o.out;
    if (c.code != 0) EXPECT_NE(o.out.find("run " + wav + ": unsupported language (status 10)\n"), std::string::npos) << o.out;
  }
  const std::string empty = temp("no-runs.txt");
  std::ofstream(empty) << "\n";
  const struct {
    std::string args, message;
  } refused[] = {
      {"--list " + temp("absent.txt"), "--list: cannot read " + temp("absent.txt") + "\n"},
      {"--list " + empty, "--list: " + empty + " names no audio file\n"},
      {"", "run: name one or more audio files, or --list\n"},
      {wav + " --list " + list, "excludes"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    const Output o = run_cli("run " + gguf + " " + r.args);
    EXPECT_NE(o.code, 0) << o.out;
    EXPECT_NE(o.out.find(r.message), std::string::npos) << o.out;
  }
}


TEST(Cli, MoonshineInfoAndRun) {
  const auto id = fixtures::moonshine_token_ids();
  fixtures::MoonshineSpec spec;
  spec.script = {id.bos, id.space_hello, id.space_world, id.eos};
  const std::string model = temp("moonshine.gguf");
  ASSERT_TRUE(fixtures::write_moonshine(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: moonshine\nvariant: moonshine\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("streaming: 0\ntranslate: 0\ntimestamps: none\n"), std::string::npos) << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello world\n"), std::string::npos) << run.out;
}

TEST(Cli, SenseVoiceInfoRunAndNoStream) {
  fixtures::SenseVoiceSpec spec;
  spec.scripted = true;
  const std::string model = temp("sensevoice.gguf");
  ASSERT_TRUE(fixtures::write_sensevoice(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: sensevoice\nvariant: sensevoice-small\nbackend: CPU\nsample_rate: 16000\n"
                          "streaming: 0\ntranslate: 0\ntimestamps: none\nlang_detect: 0\n"
                          "languages: auto zh en yue ja ko\n"),
            std::string::npos)
      << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello\n"), std::string::npos) << run.out;
  const Output json = run_cli("run " + model + " " + tone_wav() + " --json");
  EXPECT_EQ(json.code, 0) << json.out;
  EXPECT_NE(json.out.find("\"text\": \"hello\",\n  \"language\": \"en\",\n  \"status\": 0,"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"t0_ms\": 0,\n      \"t1_ms\": 1000,"), std::string::npos) << json.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, static_cast<int>(TRANSCRIBE_ERR_NOT_IMPLEMENTED)) << stream.out;
  EXPECT_NE(stream.out.find("stream begin: "), std::string::npos) << stream.out;
}

TEST(Cli, MoonshineStreamingInfoRunAndStream) {
  fixtures::MoonshineStreamingSpec spec;
  spec.script = {fixtures::kMsStart, fixtures::kMsHello, fixtures::kMsWorld, fixtures::kMsEnd};
  const std::string model = temp("moonshine_streaming.gguf");
  ASSERT_TRUE(fixtures::write_moonshine_streaming(spec, model).has_value());
  const Output info = run_cli("info " + model);
  EXPECT_EQ(info.code, 0) << info.out;
  EXPECT_NE(info.out.find("architecture: moonshine_streaming\nvariant: moonshine-streaming\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("streaming: 1\ntranslate: 0\ntimestamps: none\n"), std::string::npos) << info.out;
  const Output run = run_cli("run " + model + " " + tone_wav());
  EXPECT_EQ(run.code, 0) << run.out;
  EXPECT_NE(run.out.find("hello world\n"), std::string::npos) << run.out;
  const Output stream = run_cli("stream " + model + " " + tone_wav());
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("final: hello world\n"), std::string::npos) << stream.out;
}

TEST(Fixtures, SeededValuesRepeat) {
  EXPECT_EQ(fixtures::seeded_values(16, 3, 0.5f), fixtures::seeded_values(16, 3, 0.5f));
  EXPECT_NE(fixtures::seeded_values(16, 3, 0.5f), fixtures::seeded_values(16, 4, 0.5f));
  for (float v : fixtures::seeded_values(100, 1, 0.25f)) EXPECT_LE(std::fabs(v), 0.25f);
}

}  // namespace
}  // namespace transcribe
