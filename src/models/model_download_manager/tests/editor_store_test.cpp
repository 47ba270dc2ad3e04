// Tests of the AI editor's store rules, the pinned manifest, moving files into place and the
// AI editor offer's verdicts.
#include <fstream>

#include <gtest/gtest.h>

#include "models/model_download_manager/editor_offer.h"
#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/sha256.h"
#include "scratch_files.h"
#include "platform/sim.h"

namespace vireth::model_download {
namespace {

namespace fs = std::filesystem;

using test_files::scratch;
using test_files::write;

// A small pinned model whose blobs are the given texts.
PinnedEditorModel small_model(const std::array<std::string, 5>& contents) {
  PinnedEditorModel m = pinned_editor_model();
  for (std::size_t i = 0; i < 5; ++i) {
    m.blobs[i].digest = sha256_of_bytes(contents[i]);
    m.blobs[i].size = contents[i].size();
  }
  m.manifest = pinned_manifest_bytes(m.blobs);
  return m;
}

TEST(PinnedEditorModel, SizesNamesAndTheNineHundredByteManifest) {
  const auto m = pinned_editor_model();
  EXPECT_EQ(m.name + ":" + m.tag, "gemma4:e2b-it-qat");
  EXPECT_EQ(m.total(), 4336358185u);
  auto with_digests = m.blobs;
  for (std::size_t i = 0; i < 5; ++i) with_digests[i].digest = std::string(64, static_cast<char>('a' + i));
  const auto manifest = pinned_manifest_bytes(with_digests);
  EXPECT_EQ(manifest.size(), 900u);
  EXPECT_TRUE(manifest.starts_with(R"({"schemaVersion":2,"mediaType":"application/vnd.docker.distribution.manifest.v2+json","config":{"mediaType":"application/vnd.docker.container.image.v1+json","digest":"sha256:aaaa)"));
  EXPECT_NE(manifest.find(R"("size":986833312,"from":"gemma-4-E2B-it-mmproj.gguf"})"), std::string::npos);
  settings::AppSettings s;
  s.post_process_models["ollama"] = "";
  EXPECT_EQ(ollama_model_from_settings(s), "gemma4:e2b-it-qat");
  s.post_process_models["ollama"] = "other:tag";
  EXPECT_EQ(ollama_model_from_settings(s), "other:tag");
}

TEST(EditorStore, PathsBytesOnDiskAndTheQuickRule) {
  const auto dir = scratch();
  EXPECT_EQ(editor_store_paths(std::unexpected(std::string("no home")), std::nullopt).error(),
            "could not resolve app data dir: no home");
  EXPECT_TRUE(editor_model_installed(std::unexpected(std::string("no home"))));
  const auto paths = editor_store_paths(dir / "data", std::nullopt).value();
  EXPECT_FALSE(paths.existing);
  EXPECT_EQ(paths.manifest(pinned_editor_model()), dir / "data/ollama/models/manifests/registry.ollama.ai/library/gemma4/e2b-it-qat");
  const auto m = small_model({"config", "projector", "weights", "licence", "params"});
  EXPECT_EQ(editor_bytes_on_disk(m, paths).bytes, 0u);
  write(paths.blob(m.blobs[0].digest), "config");
  write(paths.blob(m.blobs[1].digest), "PROJECTOR");  // right size, wrong contents
  write(paths.partial(m.blobs[2].digest), "weights and more");  // longer than pinned
  write(paths.partial(m.blobs[3].digest), "lic");
  auto on_disk = editor_bytes_on_disk(m, paths);
  EXPECT_EQ(on_disk.bytes, 6u + 9u + 7u + 3u);
  EXPECT_FALSE(on_disk.installed);
  EXPECT_FALSE(verify_blob(paths.root, m.blobs[1]).value());
  EXPECT_TRUE(verify_blob(paths.root, m.blobs[0]).value());
  write(paths.blob(m.blobs[2].digest), "weights");
  write(paths.blob(m.blobs[3].digest), "licence");
  write(paths.blob(m.blobs[4].digest), "params");
  std::string almost = m.manifest;
  almost.back() = ' ';
  write(paths.manifest(m), almost);
  EXPECT_FALSE(editor_bytes_on_disk(m, paths).installed);
  write(paths.manifest(m), m.manifest);
  EXPECT_TRUE(editor_bytes_on_disk(m, paths).installed);  // the quick rule does not hash
}

TEST(EditorStore, MoveIntoPlaceRenamesOrCopiesWithoutLeftovers) {
  const auto dir = scratch();
  write(dir / "a", "one");
  ASSERT_TRUE(move_into_place(dir / "a", dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "a"));
  // /dev/shm is another file system than the test home: the rename fails and the copy runs.
  const fs::path other = fs::path("/dev/shm") / ("vireth-move-" + std::to_string(::getpid()));
  fs::create_directories(other);
  write(other / "src", "two");
  ASSERT_TRUE(move_into_place(other / "src", dir / "c"));
  EXPECT_FALSE(fs::exists(other / "src"));
  EXPECT_FALSE(fs::exists(dir / "c.vireth-tmp"));
  std::ifstream in(dir / "c");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "two");
  fs::remove_all(other);
  EXPECT_FALSE(move_into_place(dir / "missing", dir / "d"));
}

OfferFacts full_facts() {
  OfferFacts f;
  f.os_supported = true;
  f.os_version = "26.5";
  f.processor = "Apple M1";
  f.cores = 8;
  f.memory_bytes = 8ull << 30;
  f.free_bytes = 50'000'000'000;
  return f;
}

TEST(AiEditorOffer, VerdictsAndLowSpace) {
  using V = machine_facts::CheckVerdict;
  const struct {
    std::string name;
    std::function<void(OfferFacts&)> change;
    V verdict;
    bool low_space;
  } cases[] = {
      {"clear", [](OfferFacts&) {}, V::Clear, false},
      {"slow", [](OfferFacts& f) { f.predicted_slow = true; }, V::Slow, false},
      {"too old", [](OfferFacts& f) { f.os_supported = false; f.os_version = "13.6"; f.memory_bytes = 1; f.free_bytes = 1; }, V::SystemTooOld, false},
      {"unreadable version", [](OfferFacts& f) { f.os_supported = false; f.os_version.reset(); }, V::Missing, false},
      {"unreadable version, light", [](OfferFacts& f) { f.os_supported = false; f.os_version.reset(); f.memory_bytes = 4ull << 30; }, V::NeedsMemory, false},
      {"exactly 6 GiB", [](OfferFacts& f) { f.memory_bytes = kLightTierBelow; }, V::Clear, false},
      {"6 GiB less a byte", [](OfferFacts& f) { f.memory_bytes = kLightTierBelow - 1; }, V::NeedsMemory, false},
      {"low space", [](OfferFacts& f) { f.free_bytes = 5'999'999'999; }, V::Clear, true},
      {"enough space", [](OfferFacts& f) { f.free_bytes = 6'000'000'000; }, V::Clear, false},
      {"no free space", [](OfferFacts& f) { f.free_bytes.reset(); }, V::Missing, false},
      {"no processor", [](OfferFacts& f) { f.processor.reset(); f.free_bytes = 1; }, V::Missing, true},
      {"no cores", [](OfferFacts& f) { f.cores.reset(); }, V::Missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = full_facts();
    c.change(f);
    const auto check = machine_check(f);
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.low_space, c.low_space);
  }
  auto f = full_facts();
  f.free_bytes = 1'500'000'000;
  const auto facts = *machine_check(f).facts;
  EXPECT_EQ(facts.memory_gb, 8u);
  EXPECT_EQ(facts.free_gb, 2u);
  EXPECT_EQ(facts.system, "macOS 26.5");
}

TEST(AiEditorOffer, SystemTextSpeedsAndTheSlowRule) {
  const struct {
    std::string_view version;
    std::optional<std::string> text;
  } cases[] = {{"26", "macOS 26"}, {"26.5.1", "macOS 26.5"}, {"26.", "macOS 26"}, {" 14.2 ", "macOS 14.2"}, {"2a.1", std::nullopt},
               {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(system_text("macOS", c.version), c.text) << c.version;
  EXPECT_FALSE(predicted_too_slow(5.0));
  EXPECT_TRUE(predicted_too_slow(4.99));
  EXPECT_FALSE(predicted_too_slow(0));
  EXPECT_FALSE(predicted_too_slow(std::numeric_limits<double>::infinity()));
  settings::AppSettings s;
  s.selected_model = "m";
  s.measured_speeds = {{"m", "cpu", {}, {}, {}, {9.0}, std::string("this")},
                       {"m", "cpu", {}, {}, {}, {4.0, -1.0, 8.0, std::nan(""), 6.0, 2.0}, std::string("this")},
                       {"m", "cpu", {}, {}, {}, {1.0}, std::string("other")},
                       {"m", "cpu", {}, {}, {}, {1.0}, std::nullopt}};
  EXPECT_EQ(find_measured_speed(s, "this"), 5.0);
  EXPECT_EQ(find_measured_speed(s, "nowhere"), std::nullopt);
}

TEST(AiEditorOffer, FromTheMachineAndTheDisk) {
  const auto dir = scratch();
  EXPECT_TRUE(free_space_at(dir / "not" / "yet" / "made").has_value());  // measured on the nearest ancestor
  platform::SimPlatform sim;
  sim.state().os_family = platform::OsFamily::MacOS;
  sim.state().os_version = "26.5";
  sim.state().memory_bytes = 16ull << 30;
  machine_facts::ComputerFacts facts(sim.platform().machine(), "0.1.0");
  settings::AppSettings s;
  s.selected_model = "m";
  s.measured_speeds = {{"m", "cpu", {}, {}, {}, {3.0}, facts.machine_key()}};
  const auto offer = get_ai_editor_offer(s, facts, dir / "data", std::nullopt);
  EXPECT_TRUE(offer.os_supported);
  EXPECT_EQ(offer.speech_speed, 3.0);
  EXPECT_EQ(offer.predicted_slow, true);
  EXPECT_EQ(offer.check.verdict, machine_facts::CheckVerdict::Slow);
  EXPECT_EQ(offer.editor_bytes_to_download, 4336358185.0);
  const auto j = to_json(offer);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"os_supported", "light_tier", "speech_speed", "predicted_slow", "download_speed_bps",
                                            "editor_bytes_to_download", "check"}));
  EXPECT_FALSE(j["check"]["facts"].contains("free_bytes"));
  EXPECT_EQ(j["check"]["facts"]["system"], "macOS 26.5");

  // On Linux the system is the distribution with its version, as its user knows it.
  platform::SimPlatform debian;
  debian.state().os_product_name = "Debian GNU/Linux";
  machine_facts::ComputerFacts linux_facts(debian.platform().machine(), "0.1.0");
  EXPECT_EQ(get_ai_editor_offer(settings::AppSettings{}, linux_facts, dir / "data", std::nullopt).check.facts->system,
            "Debian GNU/Linux 12");

  // This Linux computer without readable facts answers as for missing facts.
  platform::SimPlatform bare;
  bare.state().cpu_brand.reset();
  bare.state().physical_cores.reset();
  bare.state().memory_bytes.reset();
  bare.state().os_version.reset();
  machine_facts::ComputerFacts none(bare.platform().machine(), "0.1.0");
  const auto missing = get_ai_editor_offer(settings::AppSettings{}, none, dir / "data", std::nullopt);
  EXPECT_FALSE(missing.os_supported);
  EXPECT_EQ(missing.check.verdict, machine_facts::CheckVerdict::Missing);
  EXPECT_FALSE(missing.check.low_space);
  EXPECT_EQ(to_json(missing)["speech_speed"], nullptr);
}

}  // namespace
}  // namespace vireth::model_download
