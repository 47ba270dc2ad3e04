// The hub's real whisper-tiny through the converter: scripts/fetch-models downloads it by name
// and converts it (once per build folder), then the converted file has the hub tokenizer's ids
// for the control tokens, reads back key by key and tensor by tensor with the gguf package, shows
// the model's vocabulary and languages, and hears recorded human speech (the Asterisk prompts of
// Debian's asterisk-core-sounds-en-wav, resampled to 16 kHz, against their published
// transcripts), in GGUF and in the single-file format, every clip through one loaded model with
// the decoded ids listed; and whisper-tiny and whisper-base decode the human test speech as the
// hub's own implementation did, whisper-base's log-mel features and encoder output lying where the
// hub's lie. Likewise the hub's SmolLM2 chat model: its converted file's tokenizer and chat template give the hub's ids and prompts, its greedy replies through the cache
// are those of fresh prompt passes, and its keys and tensors read back. Without the hub these
// tests fail in CI (CI=true) and skip elsewhere, naming the command that fetches the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_speed.h"
#include "chat_lm.h"
#include "chat_template.h"
#include "tensor/gguf/file.h"
#include "test_fixtures.h"
#include "tokenizer.h"

namespace transcribe {
namespace {

namespace fs = std::filesystem;
using vireth::test_fixtures::binary_dir;
using vireth::test_fixtures::source_dir;

struct Shell {
  int code;
  std::string out;
};

Shell shell(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  Shell s{-1, {}};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) s.out.append(buf.data(), n);
  const int st = pclose(p);
  s.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

std::string last_line(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.find_last_of('\n') + 1);
}

constexpr const char* kRepo = "openai/whisper-tiny";
constexpr const char* kChatRepo = "HuggingFaceTB/SmolLM2-135M-Instruct";

// The hub folder and the converted files, fetched once for the whole program.
struct Hub {
  int status = 0;  // the exit status of the first scripts/fetch-models run that failed
  std::string why;
  fs::path folder, f32, legacy_q8;
};

// The folder of `repo` and, for each of `converts` (fetch-models' options), its converted file.
Hub fetch_hub(const char* repo, const std::vector<std::pair<std::string, fs::path Hub::*>>& converts) {
  Hub h;
  const std::string fetch = (source_dir() / "scripts" / "fetch-models").string();
  const auto run = [&](const std::string& args, fs::path& out) {
    const Shell s = shell(fetch + " " + args + " " + repo + " 2>&1");
    h.status = s.code;
    if (s.code != 0) h.why = s.out;
    out = last_line(s.out);
    return s.code == 0;
  };
  if (!run("", h.folder)) return h;
  for (const auto& [args, field] : converts)
    if (!run(args, h.*field)) break;
  return h;
}

const Hub& hub() {
  static const Hub h = fetch_hub(kRepo, {{"--convert f32", &Hub::f32}, {"--convert q8_0 --legacy", &Hub::legacy_q8}});
  return h;
}

const Hub& base_hub() {
  static const Hub h = fetch_hub("openai/whisper-base", {{"--convert f32", &Hub::f32}});
  return h;
}

const Hub& chat_hub() {
  static const Hub h = fetch_hub(kChatRepo, {{"--convert f32", &Hub::f32}});
  return h;
}

#define REQUIRE_FETCHED(h, repo) \
  VIRETH_REQUIRE_HUB_MODEL((h).status, (h).why, std::string("scripts/fetch-models --convert f32 ") + (repo))
#define REQUIRE_HUB() REQUIRE_FETCHED(hub(), kRepo)
#define REQUIRE_CHAT_HUB() REQUIRE_FETCHED(chat_hub(), kChatRepo)

std::string cli() { return (binary_dir() / "bin" / "transcribe-cli").string(); }

TEST(RealWhisper, ControlTokensHaveTheHubTokenizersIds) {
  REQUIRE_HUB();
  std::ifstream in(hub().folder / "tokenizer.json");
  const nlohmann::json tok = nlohmann::json::parse(in);
  std::map<std::string, int32_t> hub_ids;
  for (const auto& a : tok["added_tokens"]) hub_ids[a["content"].get<std::string>()] = a["id"].get<int32_t>();
  auto f = vt::gguf::open(hub().f32.string());
  ASSERT_TRUE(f) << f.error().message;
  Tokenizer t;
  ASSERT_EQ(t.load(&*f), TRANSCRIBE_OK);
  for (const char* piece : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|transcribe|>", "<|translate|>",
                            "<|startofprev|>", "<|notimestamps|>", "<|0.00|>", "<|30.00|>"}) {
    SCOPED_TRACE(piece);
    ASSERT_TRUE(hub_ids.contains(piece));
    EXPECT_EQ(t.token_to_id(piece), hub_ids[piece]);
    EXPECT_TRUE(t.is_control_token(hub_ids[piece]));
  }
  EXPECT_EQ(t.size(), 51865u);
}

TEST(RealWhisper, InfoShowsTheVocabularyLanguagesAndTasks) {
  REQUIRE_HUB();
  const Shell s = shell(cli() + " info " + hub().f32.string() + " 2>&1");
  ASSERT_EQ(s.code, 0) << s.out;
  for (const char* line : {"architecture: whisper\n", "variant: whisper-tiny\n", "translate: 1\n", "lang_detect: 1\n",
                           "tokens: 51865\n"})
    EXPECT_NE(s.out.find(line), std::string::npos) << line << s.out;
  const size_t at = s.out.find("languages:");
  ASSERT_NE(at, std::string::npos);
  std::istringstream codes(s.out.substr(at + 10, s.out.find('\n', at) - at - 10));
  std::vector<std::string> list{std::istream_iterator<std::string>(codes), {}};
  EXPECT_EQ(list.size(), 99u);
  EXPECT_EQ(list.front(), "en");
  EXPECT_EQ(list.back(), "su");
}

TEST(RealWhisper, AnotherReaderReadsBackEveryKeyAndTensor) {
  REQUIRE_HUB();
  const Shell py = shell((source_dir() / "scripts" / "python-env").string() + " " + binary_dir().string() + " 2>&1");
  ASSERT_EQ(py.code, 0) << py.out;
  const Shell s = shell(last_line(py.out) + " " + (source_dir() / "engine/tools/tests/gguf_readback.py").string() + " " +
                        hub().f32.string() + " " + hub().folder.string() + " 2>&1");
  EXPECT_EQ(s.code, 0) << s.out;
  EXPECT_NE(s.out.find("56 keys and 169 tensors read back, 0 differences"), std::string::npos) << s.out;
}

// A served file whose size or digest is not the lock's stops the download with the file's name;
// so does a lock that names a file the hub does not serve.
TEST(RealWhisper, FetchStopsAtAFileThatChangedUpstream) {
  REQUIRE_HUB();
  std::ifstream in(source_dir() / "scripts" / "models.lock");
  std::string lock, changed, line;
  while (std::getline(in, line)) {
    lock += line + "\n";
    if (line.rfind(std::string(kRepo) + "\tconfig.json\t", 0) == 0) line.back() = line.back() == '0' ? '1' : '0';
    changed += line + "\n";
  }
  const struct {
    const char* label;
    std::string lock, message;
  } cases[] = {
      {"a changed digest", changed, "openai/whisper-tiny: config.json changed upstream"},
      {"a file no longer served", lock + std::string(kRepo) + "\tmodel-00001-of-00002.safetensors\t1\t00\n",
       "openai/whisper-tiny: model-00001-of-00002.safetensors of scripts/models.lock is no longer served"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = fs::path(testing::TempDir()) / "models.lock";
    std::ofstream(file) << c.lock;
    const Shell s = shell((source_dir() / "scripts" / "fetch-models").string() + " --lock " + file.string() + " " + kRepo + " 2>&1");
    EXPECT_EQ(s.code, 1) << s.out;
    EXPECT_NE(s.out.find(c.message), std::string::npos) << s.out;
  }
}

// The recorded prompts whose transcript is a sentence of eight words or more written without
// digits or notes, the first `count` of the package's list.
std::vector<std::pair<std::string, std::string>> recorded_prompts(size_t count) {
  const Shell t = shell("zcat /usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz");
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(t.out);
  for (std::string line; std::getline(lines, line) && out.size() < count;) {
    const size_t colon = line.find(": ");
    if (line.empty() || line[0] == ';' || colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon), text = line.substr(colon + 2);
    if (text.find_first_of("[]0123456789") != std::string::npos) continue;
    if (vireth::test_fixtures::spoken_words(text).size() < 8) continue;
    const fs::path wav = "/usr/share/asterisk/sounds/en_US_f_Allison/" + name + ".wav";
    if (fs::exists(wav)) out.emplace_back(wav.string(), text);
  }
  return out;
}

TEST(RealWhisper, HearsRecordedHumanSpeech) {
  REQUIRE_HUB();
  const auto prompts = recorded_prompts(8);
  ASSERT_EQ(prompts.size(), 8u) << "scripts/install-deps installs asterisk-core-sounds-en-wav and asterisk-core-sounds-en";
  std::string files;
  for (const auto& [wav, text] : prompts) {
    const std::string clip = (fs::path(testing::TempDir()) / fs::path(wav).filename()).string();
    ASSERT_EQ(shell("sox " + wav + " -r 16000 -b 16 " + clip + " 2>&1").code, 0);
    files += " " + clip;
  }
  // Each file's word errors over the eight prompts as measured (8 of their 138 words for the F32
  // file; 16 for the 8-bit one, which writes the menu prompt's "press one" … "press zero" in
  // digits and mishears "and other receivables"), with two words to spare: a decoder that hears
  // worse fails here.
  constexpr std::size_t kSpareErrors = 2;
  const struct {
    fs::path model;
    std::size_t measured_errors;
  } models[] = {{hub().f32, 8}, {hub().legacy_q8, 16}};
  for (const auto& [model, measured_errors] : models) {
    SCOPED_TRACE(model.string());
    // Every clip through one loaded model.
    const Shell s = shell(cli() + " run " + model.string() + files + " --json --tokens --language en --no-fallback --threads 2");
    ASSERT_EQ(s.code, 0) << s.out;
    const auto results = nlohmann::json::parse(s.out);
    ASSERT_EQ(results.size(), prompts.size());
    size_t errors = 0, words = 0;
    for (size_t i = 0; i < prompts.size(); ++i) {
      const std::string heard = results[i]["text"].get<std::string>();
      // The decoded ids: text tokens that spell the text.
      std::string spelled;
      for (const auto& t : results[i]["tokens"]) {
        EXPECT_LT(t["id"].get<int32_t>(), 50257);
        spelled += t["text"].get<std::string>();
      }
      const size_t lead = spelled.find_first_not_of(' ');
      EXPECT_EQ(lead == std::string::npos ? std::string() : spelled.substr(lead), heard);
      const size_t e = vireth::test_fixtures::word_errors(heard, prompts[i].second);
      const size_t n = vireth::test_fixtures::spoken_words(prompts[i].second).size();
      std::printf("%zu/%zu words wrong: \"%s\" for \"%s\"\n", e, n, heard.c_str(), prompts[i].second.c_str());
      EXPECT_LE(2 * e, n) << prompts[i].first;  // most of each prompt's words
      errors += e;
      words += n;
    }
    std::printf("word error rate %.1f %% (%zu of %zu words)\n", 100.0 * double(errors) / double(words), errors, words);
    EXPECT_LE(errors, measured_errors + kSpareErrors);
  }
}

// The human test speech of scripts/human_speech.py, built once for the whole program, with the
// rows of its clips.tsv.
struct Clip {
  std::string id, language, wav, row;
};

struct Clips {
  Shell built;
  fs::path folder;
  std::vector<Clip> rows;
};

const Clips& human_speech() {
  static const Clips c = [] {
    Clips c{{}, fs::path(testing::TempDir()) / "human-speech", {}};
    c.built = shell("python3 " + (source_dir() / "scripts" / "human_speech.py").string() + " build " + c.folder.string() + " 2>&1");
    std::ifstream list(c.folder / "clips.tsv");
    for (std::string line; std::getline(list, line);) {
      std::istringstream fields(line);
      Clip clip;
      std::getline(fields, clip.id, '\t');
      std::getline(fields, clip.language, '\t');
      std::getline(fields, clip.wav, '\t');
      clip.row = line;
      c.rows.push_back(clip);
    }
    return c;
  }();
  return c;
}

// The human test speech of scripts/human_speech.py (Tux Paint's and Warzone 2100's English,
// Asterisk's Spanish, French, Italian and Russian), made from the installed packages; every clip
// with its language given, decoded as the reference was (greedy, once, without timestamps), against the hub implementation's decoding in
// engine/tools/tests/reference/ (parity.py: the same token ids, or a first difference where the
// reference's two best logits were within 0.1, and word error rates within 0.5 points of the
// reference's, printed per language; for Asterisk's languages also with the language detected,
// by the engine as by the reference, again within 0.5 points, on the first five clips of each:
// a clip whose language is detected rightly decodes as it did with the language given, so more of
// them would only decode the same clips again, and that decoding stands for the clip's with its
// language given). The hub's feature extractor hears the first 30 s of a longer clip, so the
// engine is given those 30 s of it.
// A model's clips are decoded in parts, each a few languages on one thread,
// so that the parts run side by side (each its own ctest entry, engine/tools/CMakeLists.txt);
// together a model's parts hear every language of the test speech.
struct ParityPart {
  const char* name;   // the test's name suffix, which the ctest entries select
  const char* model;  // the reference's file name, engine/tools/tests/reference/MODEL.json
  std::set<std::string> languages;
};

const ParityPart kParityParts[] = {
    {"tiny_en", "whisper-tiny", {"en"}},
    {"tiny_es_fr_it_ru", "whisper-tiny", {"es", "fr", "it", "ru"}},
    {"base_en", "whisper-base", {"en"}},
    {"base_es_fr", "whisper-base", {"es", "fr"}},
    {"base_it_ru", "whisper-base", {"it", "ru"}},
};

class RealWhisperParity : public testing::TestWithParam<ParityPart> {};

TEST_P(RealWhisperParity, DecodesTheHumanTestSpeechAsTheReferenceDoes) {
  const ParityPart& part = GetParam();
  const bool base = std::string(part.model) == "whisper-base";
  const Hub& h = base ? base_hub() : hub();
  REQUIRE_FETCHED(h, base ? "openai/whisper-base" : kRepo);
  const fs::path clips = human_speech().folder;
  const Shell& built = human_speech().built;
  ASSERT_EQ(built.code, 0) << built.out;
  // Every language of the test speech is some part's of this model, and only one part's.
  std::set<std::string> languages, covered;
  for (const auto& clip : human_speech().rows) languages.insert(clip.language);
  ASSERT_EQ(languages.size(), 5u) << built.out;
  size_t parts_of_model = 0;
  for (const ParityPart& other : kParityParts) {
    if (std::string(other.model) != part.model) continue;
    for (const auto& language : other.languages) EXPECT_TRUE(covered.insert(language).second) << language << " twice";
    ++parts_of_model;
  }
  EXPECT_EQ(covered, languages) << parts_of_model << " parts of " << part.model;
  // The runs: every clip of the part's languages with its language given, and the clips not in
  // English with the language left to the model.
  // A build that runs slower (the sanitizer build: whisper-tiny took 6.5 s a clip there, and with
  // both models' 95 runs the program ran past its 75 minutes) decodes the first three clips of each
  // language and one of each with the language detected, checked the same way; the release build
  // decodes them all.
  constexpr bool kEveryClip = vireth::test_fixtures::kRunSlowdown == 1;
  constexpr size_t kGivenPerLanguage = kEveryClip ? SIZE_MAX : 3;
  constexpr size_t kDetectedPerLanguage = kEveryClip ? 5 : 1;
  std::vector<std::pair<std::string, std::string>> given_runs;  // WAV file, language
  std::vector<std::pair<std::string, std::string>> detected_runs;
  std::string rows;
  size_t of_part = 0;
  std::map<std::string, size_t> given_in, detected_in;
  for (auto [id, language, wav, row] : human_speech().rows) {
    if (!part.languages.contains(language)) continue;
    ++of_part;
    if (++given_in[language] > kGivenPerLanguage) continue;
    rows += row + "\n";
    if (fs::file_size(wav) > 44 + 30 * 16000 * 2) {  // over 30 s of 16 kHz 16-bit mono
      const fs::path first = clips / "first-30s" / fs::path(wav).filename();
      fs::create_directories(first.parent_path());
      const Shell cut = shell("sox " + wav + " " + first.string() + " trim 0 30 2>&1");
      ASSERT_EQ(cut.code, 0) << cut.out;
      wav = first.string();
    }
    given_runs.emplace_back(wav, language);
    if (language == "en" || ++detected_in[language] > kDetectedPerLanguage) continue;
    detected_runs.emplace_back(wav, language);
  }
  ASSERT_FALSE(given_runs.empty());
  if (kEveryClip) {
    ASSERT_EQ(given_runs.size(), of_part);
  }
  const std::string base_name = (fs::path(testing::TempDir()) / part.name).string();
  const fs::path part_clips = base_name + "-clips.tsv";
  std::ofstream(part_clips) << rows;
  const Shell py = shell((source_dir() / "scripts" / "python-env").string() + " " + binary_dir().string() + " 2>&1");
  ASSERT_EQ(py.code, 0) << py.out;
  // The runs of `list` (a --list file's lines) through one loaded model, decoded as the reference
  // was (greedy, once, without timestamps), on one thread: the parts beside it have the other
  // processors. Their results in order, or none with what the program said.
  const auto decode = [&](const std::string& list, const std::string& name, std::string& errors) {
    const std::string at = base_name + "-" + name;
    std::ofstream(at + ".txt") << list;
    const Shell s = shell(cli() + " run " + h.f32.string() + " --list " + at + ".txt" +
                          " --json --tokens --no-fallback --no-timestamps --threads 1 > " + at + ".json 2> " + at + ".err");
    std::ifstream err(at + ".err");
    errors.assign(std::istreambuf_iterator<char>(err), {});
    std::ifstream in(at + ".json");
    auto results = nlohmann::json::parse(in, nullptr, false);
    if (s.code != 0 || !results.is_array()) return std::optional<nlohmann::json>();
    return std::optional<nlohmann::json>(std::move(results));
  };
  // First the clips not in English with the language left to the model. A clip whose language
  // it detects rightly is decoded with the same prompt as with its language given, so that run is
  // also its decoding with the language given (greedy decoding is deterministic); every other clip
  // is then decoded with its language given.
  std::string errors, list;
  for (const auto& [wav, language] : detected_runs) list += wav + "\n";
  nlohmann::json heard = nlohmann::json::array();
  if (!detected_runs.empty()) {
    const auto results = decode(list, "detected-runs", errors);
    ASSERT_TRUE(results) << errors;
    ASSERT_EQ(results->size(), detected_runs.size()) << errors;
    heard = *results;
    for (size_t i = 0; i < detected_runs.size(); ++i) heard[i]["file"] = detected_runs[i].first;  // one run names none
  }
  std::map<std::string, nlohmann::json> given_results;  // by WAV file
  for (size_t i = 0; i < detected_runs.size(); ++i)
    if (heard[i].value("language", "") == detected_runs[i].second) given_results[detected_runs[i].first] = heard[i];
  list.clear();
  std::vector<std::string> left;
  for (const auto& [wav, language] : given_runs)
    if (!given_results.contains(wav)) {
      list += wav + "\t" + language + "\n";
      left.push_back(wav);
    }
  std::printf("%zu runs with the language given, %zu with it detected (%zu of them also the runs with it given)\n",
              left.size(), detected_runs.size(), given_results.size());
  if (!left.empty()) {
    const auto results = decode(list, "given-runs", errors);
    ASSERT_TRUE(results) << errors;
    ASSERT_EQ(results->size(), left.size()) << errors;
    for (size_t i = 0; i < left.size(); ++i) {
      given_results[left[i]] = (*results)[i];
      given_results[left[i]]["file"] = left[i];
    }
  }
  nlohmann::json given = nlohmann::json::array();
  for (const auto& [wav, language] : given_runs) {
    ASSERT_TRUE(given_results.contains(wav)) << wav;
    given.push_back(given_results[wav]);
  }
  // The results go to parity.py as the given and the detected runs.
  std::ofstream(base_name + ".json") << given.dump();
  std::ofstream(base_name + "-detected.json") << heard.dump();
  const Shell parity = shell(last_line(py.out) + " " + (source_dir() / "engine/tools/tests/parity.py").string() + " " +
                             (source_dir() / "engine/tools/tests/reference" / (std::string(part.model) + ".json")).string() +
                             " " + part_clips.string() + " " + base_name + ".json --detected " + base_name + "-detected.json 2>&1");
  std::printf("%s", parity.out.c_str());
  EXPECT_EQ(parity.code, 0) << parity.out;
}

INSTANTIATE_TEST_SUITE_P(Parts, RealWhisperParity, testing::ValuesIn(kParityParts),
                         [](const testing::TestParamInfo<ParityPart>& info) { return std::string(info.param.name); });

// A tensor the engine dumped (TRANSCRIBE_DUMP_DIR) as rows of its last dimension.
std::vector<std::vector<float>> dumped_rows(const fs::path& folder, const std::string& name) {
  std::ifstream meta(folder / (name + ".json"));
  const auto shape = nlohmann::json::parse(meta)["shape"].get<std::vector<size_t>>();
  std::vector<std::vector<float>> rows(shape.at(0), std::vector<float>(shape.at(1)));
  std::ifstream data(folder / (name + ".f32"), std::ios::binary);
  for (auto& row : rows) data.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
  EXPECT_TRUE(data) << folder / (name + ".f32");
  return rows;
}

// The largest difference between the recorded rows ({"index": [values]}) and the same rows of `ours`.
double row_difference(const nlohmann::json& recorded, const std::vector<std::vector<float>>& ours) {
  double worst = 0;
  for (const auto& [index, values] : recorded.items()) {
    const size_t at = std::stoul(index);
    EXPECT_LT(at, ours.size());
    if (at >= ours.size()) continue;
    EXPECT_EQ(values.size(), ours[at].size()) << "row " << at;
    for (size_t i = 0; i < std::min(values.size(), ours[at].size()); ++i)
      worst = std::max(worst, std::abs(double(ours[at][i]) - values[i].get<double>()));
  }
  return worst;
}

// Before any token: on three clips (a short and a longer English one, a Russian one) whisper-base's
// log-mel features lie within 1e-4 of the hub's feature extractor and its F32 encoder output within
// 1e-3 of the hub's encoder in float32, at the rows `make reference` recorded: frames and positions
// across the window, where the audio ends and the padding begins, and the positions where float32
// arithmetic lies furthest from float64 (where an operation that loses precision over the window's
// 1500 positions shows first). A wrong filterbank, window or padding shows in the features, a
// transposed weight in every position.
TEST(RealWhisper, FeaturesAndEncoderOutputAreTheReferences) {
  REQUIRE_HUB();
  ASSERT_EQ(human_speech().built.code, 0) << human_speech().built.out;
  ASSERT_EQ(base_hub().status, 0) << base_hub().why;
  std::map<std::string, std::pair<std::string, std::string>> clips;  // id -> language, WAV file
  for (const auto& [id, language, wav, row] : human_speech().rows) clips[id] = {language, wav};
  std::ifstream in(source_dir() / "engine/tools/tests/reference/whisper-base-stages.json");
  const nlohmann::json ref = nlohmann::json::parse(in);
  ASSERT_EQ(ref["clips"].size(), 3u);
  for (const auto& [id, recorded] : ref["clips"].items()) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(clips.contains(id));
    const auto& [language, wav] = clips[id];
    const fs::path dumps = fs::path(testing::TempDir()) / "stages" / id;
    fs::create_directories(dumps);
    const Shell s = shell("TRANSCRIBE_DUMP_DIR=" + dumps.string() + " " + cli() + " run " + base_hub().f32.string() + " " +
                          wav + " --language " + language + " --no-fallback --no-timestamps --threads 2 2>&1");
    ASSERT_EQ(s.code, 0) << s.out;
    const double mel = row_difference(recorded["mel_frames"], dumped_rows(dumps, "enc.mel.in"));
    const double encoder = row_difference(recorded["encoder_positions"], dumped_rows(dumps, "enc.final"));
    std::printf("%s: log-mel %.2e, encoder output %.2e\n", id.c_str(), mel, encoder);
    EXPECT_LE(mel, 1e-4);
    EXPECT_LE(encoder, 1e-3);
  }
}

}  // namespace
}  // namespace transcribe

namespace transcribe {
namespace {

// The converted chat model's tokenizer gives the hub tokenizer's ids for every reference text
// (dictations, replies, questions, digits, spacing, accents, other scripts, symbols), as recorded
// with the hub's own implementation by scripts/make_chat_reference.py.
TEST(RealChatModel, TokenizerGivesTheHubTokenizersIds) {
  REQUIRE_CHAT_HUB();
  std::ifstream in(source_dir() / "engine/tools/tests/data/chat_reference.json");
  const nlohmann::json ref = nlohmann::json::parse(in);
  ASSERT_EQ(ref["repository"], kChatRepo);
  auto f = vt::gguf::open(chat_hub().f32.string());
  ASSERT_TRUE(f) << f.error().message;
  Tokenizer t;
  ASSERT_EQ(t.load(&*f), TRANSCRIBE_OK);
  ASSERT_FALSE(ref["tokens"].empty());
  for (const auto& c : ref["tokens"]) {
    const std::string text = c["text"];
    SCOPED_TRACE(text);
    std::vector<int32_t> ids;
    ASSERT_EQ(t.encode(text, ids), TRANSCRIBE_OK);
    EXPECT_EQ(ids, c["ids"].get<std::vector<int32_t>>());
    EXPECT_EQ(t.detokenize(ids.data(), static_cast<int32_t>(ids.size())), text);
  }
  for (const auto& [piece, id] : {std::pair{"<|im_start|>", 1}, {"<|im_end|>", 2}}) {
    EXPECT_EQ(t.token_to_id(piece), id);
    EXPECT_TRUE(t.is_control_token(id));
  }
  EXPECT_EQ(t.eos_id(), 2);
}

// The converted file's chat template, rendered by the engine for each reference conversation with
// the generation prompt, is the hub's prompt, and its ids (the template's markers as their control
// tokens) are the hub tokenizer's.
TEST(RealChatModel, ChatTemplateGivesTheHubsPromptAndIds) {
  REQUIRE_CHAT_HUB();
  std::ifstream in(source_dir() / "engine/tools/tests/data/chat_reference.json");
  const nlohmann::json ref = nlohmann::json::parse(in);
  auto f = vt::gguf::open(chat_hub().f32.string());
  ASSERT_TRUE(f) << f.error().message;
  Tokenizer t;
  ASSERT_EQ(t.load(&*f), TRANSCRIBE_OK);
  const auto key = f->find_key("tokenizer.chat_template");
  ASSERT_TRUE(key.has_value());
  const std::string tmpl(*f->get_string(*key));
  ASSERT_FALSE(ref["chats"].empty());
  for (const auto& c : ref["chats"]) {
    SCOPED_TRACE(c["messages"].dump());
    auto prompt = chat::render(tmpl, c["messages"], {{"add_generation_prompt", true}});
    ASSERT_TRUE(prompt.has_value()) << prompt.error().message;
    EXPECT_EQ(*prompt, c["prompt"].get<std::string>());
    std::vector<int32_t> ids;
    ASSERT_EQ(t.encode_with_control(*prompt, ids), TRANSCRIBE_OK);
    EXPECT_EQ(ids, c["ids"].get<std::vector<int32_t>>());
  }
}

// The converted model answers a plain question rightly, and its greedy reply through the cache,
// one step a token, is for every reference conversation the reply that a fresh prompt pass over
// the prompt and the reply so far gives token by token.
TEST(RealChatModel, GreedyRepliesThroughTheCacheEqualFreshPromptPasses) {
  REQUIRE_CHAT_HUB();
  std::string error;
  auto m = chat::Model::open(chat_hub().f32.string(), 1024, error);
  ASSERT_NE(m, nullptr) << error;
  const auto reply = [&](const nlohmann::json& messages, std::vector<int32_t>& prompt, int32_t max_tokens) {
    auto text = chat::render(m->chat_template(), messages, {{"add_generation_prompt", true}});
    EXPECT_TRUE(text.has_value());
    EXPECT_EQ(m->tokenizer().encode_with_control(*text, prompt), TRANSCRIBE_OK);
    std::vector<int32_t> out;
    EXPECT_EQ(m->generate(prompt, max_tokens, 2, out), TRANSCRIBE_OK);
    return out;
  };
  std::vector<int32_t> prompt;
  const std::vector<int32_t> paris =
      reply(nlohmann::json::parse(R"([{"role":"user","content":"What is the capital of France?"}])"), prompt, 32);
  const std::string text = m->tokenizer().detokenize(paris.data(), static_cast<int32_t>(paris.size()));
  EXPECT_NE(text.find("Paris"), std::string::npos) << text;
  std::ifstream in(source_dir() / "engine/tools/tests/data/chat_reference.json");
  const nlohmann::json ref = nlohmann::json::parse(in);
  for (const auto& c : ref["chats"]) {
    SCOPED_TRACE(c["messages"].dump());
    const std::vector<int32_t> out = reply(c["messages"], prompt, 16);
    ASSERT_FALSE(out.empty());
    std::vector<int32_t> ids = prompt;
    for (size_t k = 0; k < out.size(); ++k) {
      int32_t next = -1;
      ASSERT_EQ(m->next_token(ids, 2, next), TRANSCRIBE_OK);
      EXPECT_EQ(next, out[k]) << "token " << k;
      ids.push_back(out[k]);
    }
    std::printf("%s\n", m->tokenizer().detokenize(out.data(), static_cast<int32_t>(out.size())).c_str());
  }
  // A long reply goes on past the rows its first steps attend to (blocks of 256 from the start):
  // the tokens on both sides of that edge are still those of fresh prompt passes.
  const std::vector<int32_t> story = reply(
      nlohmann::json::parse(R"([{"role":"user","content":"Write a long story about a lighthouse keeper."}])"), prompt, 240);
  const auto edge = 256 - static_cast<int64_t>(prompt.size());
  ASSERT_GT(static_cast<int64_t>(story.size()), edge + 1) << "the reply ended before the first block's edge";
  for (const int64_t k : {edge, edge + 1}) {
    std::vector<int32_t> ids = prompt;
    ids.insert(ids.end(), story.begin(), story.begin() + k);
    int32_t next = -1;
    ASSERT_EQ(m->next_token(ids, 2, next), TRANSCRIBE_OK);
    EXPECT_EQ(next, story[static_cast<size_t>(k)]) << "token " << k << " of the long reply";
  }
}

// Instructions asked again after an unrelated prompt come back from the rows kept aside, and the
// reply is the one a prompt pass over the whole prompt gives.
TEST(RealChatModel, InstructionsAskedAgainAfterAnotherPromptAreNotReadAgain) {
  REQUIRE_CHAT_HUB();
  std::string error;
  auto m = chat::Model::open(chat_hub().f32.string(), 1024, error);
  ASSERT_NE(m, nullptr) << error;
  const std::string rules =
      "You edit dictations. Keep every word the speaker said, remove filler words such as um and uh, write "
      "numbers as digits and add the punctuation a careful writer would. Answer with the edited text only.";
  const auto ask = [&](const std::string& system, const std::string& user, chat::GenerationTimes& t) {
    nlohmann::json messages = nlohmann::json::array();
    if (!system.empty()) messages.push_back({{"role", "system"}, {"content", system}});
    messages.push_back({{"role", "user"}, {"content", user}});
    auto text = chat::render(m->chat_template(), messages, {{"add_generation_prompt", true}});
    EXPECT_TRUE(text.has_value());
    std::vector<int32_t> prompt, out;
    EXPECT_EQ(m->tokenizer().encode_with_control(*text, prompt), TRANSCRIBE_OK);
    EXPECT_EQ(m->generate(prompt, 12, 2, chat::Sampling{}, [&](int32_t id) { out.push_back(id); return true; }, &t),
              TRANSCRIBE_OK);
    return out;
  };
  chat::GenerationTimes first, other, back, fresh;
  ask(rules, "um so we need twelve chairs", first);
  ask("", "What is the capital of France?", other);
  EXPECT_LT(other.prompt_reused, 32);
  const auto kept = ask(rules, "uh the train leaves at nine", back);
  EXPECT_GE(back.prompt_reused, 32) << "the instructions were read again";
  int32_t ignored = -1;
  ASSERT_EQ(m->next_token({1, 2, 3}, 2, ignored), TRANSCRIBE_OK);  // nothing kept any more
  EXPECT_EQ(ask(rules, "uh the train leaves at nine", fresh), kept);
  EXPECT_EQ(fresh.prompt_reused, 0);
}

TEST(RealChatModel, AnotherReaderReadsBackEveryKeyAndTensor) {
  REQUIRE_CHAT_HUB();
  const Shell py = shell((source_dir() / "scripts" / "python-env").string() + " " + binary_dir().string() + " 2>&1");
  ASSERT_EQ(py.code, 0) << py.out;
  const Shell s = shell(last_line(py.out) + " " + (source_dir() / "engine/tools/tests/chat_gguf_readback.py").string() +
                        " " + chat_hub().f32.string() + " " + chat_hub().folder.string() + " 2>&1");
  EXPECT_EQ(s.code, 0) << s.out;
  EXPECT_NE(s.out.find("272 tensors read back, 0 differences"), std::string::npos) << s.out;
}

}  // namespace
}  // namespace transcribe
