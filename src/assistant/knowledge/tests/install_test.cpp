// Installing signed knowledge files and rolling back, with packs and keys made by the test, and the
// background check of installed packs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "assistant/knowledge/install.h"
#include "assistant/knowledge/pack_check.h"
#include "core/logging/log.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new fs::path(fs::path(::testing::TempDir()) / "install_keys");
    key_ = new testing::TestKey(testing::make_key(*keys_, "trusted"));
  }
  void SetUp() override {
    test_seam::use_knowledge_public_key(key_->public_base64);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(::testing::TempDir()) / "install" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "knowledge");
    app_.data_dir = [this]() -> std::expected<fs::path, std::string> { return dir_; };
    for (const auto* key : {"en", "fr", "de", "xx"}) verified_files().forget(key);
  }
  void TearDown() override { test_seam::use_knowledge_public_key(""); }

  // A signed download named like the manifest's file, with its ".sig".
  fs::path download(const std::string& name, const std::string& lang, const std::string& built) {
    const fs::path path = dir_ / "knowledge" / (name + ".part");
    testing::write_pack(path, lang, {.meta = {{"built", built}}});
    testing::sign_file(*key_, path, dir_ / "knowledge" / (name + ".sig"));
    return path;
  }
  fs::path sig_of(const fs::path& part) {
    auto s = part;
    s.replace_extension(".sig");
    return s;
  }
  std::expected<KnowledgeFileInfo, std::string> install(const std::string& name, const std::string& lang,
                                                        const std::string& built, const std::string& dest = "") {
    const auto part = download(name, lang, built);
    return install_knowledge_file(part, sig_of(part), dir_ / "knowledge" / (dest.empty() ? lang + ".db" : dest), true);
  }
  static std::string built_of(const fs::path& file) {
    const auto info = check_knowledge_pack(file, true);
    return info ? info->built : info.error();
  }

  fs::path dir_;
  KnowledgeApp app_;
  static inline fs::path* keys_ = nullptr;
  static inline testing::TestKey* key_ = nullptr;
};

TEST_F(Install, FirstSecondAndThirdInstall) {
  const auto f = dir_ / "knowledge" / "en.db";
  ASSERT_TRUE(install("en-2024-01-01.db", "en", "2024-01-01"));
  EXPECT_TRUE(fs::exists(f));
  EXPECT_TRUE(fs::exists(path_with_suffix(f, ".sig")));
  EXPECT_FALSE(fs::exists(path_with_suffix(f, ".prev")));
  EXPECT_FALSE(fs::exists(dir_ / "knowledge" / "en-2024-01-01.db.part"));

  ASSERT_TRUE(install("en-2024-02-01.db", "en", "2024-02-01"));
  EXPECT_EQ(built_of(f), "2024-02-01");
  EXPECT_EQ(built_of(path_with_suffix(f, ".prev")), "2024-01-01");
  EXPECT_TRUE(fs::exists(path_with_suffix(f, ".prev.sig")));

  const auto third = install("en-2024-03-01.db", "en", "2024-03-01");
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->built, "2024-03-01");
  EXPECT_EQ(built_of(f), "2024-03-01");
  EXPECT_EQ(built_of(path_with_suffix(f, ".prev")), "2024-02-01");
  // The previous copy still verifies under its own signature.
  EXPECT_TRUE(verify_pack_signature(path_with_suffix(f, ".prev"), path_with_suffix(f, ".prev.sig"), true, f));
}

TEST_F(Install, OlderDownloadRefusedSameDateInstalls) {
  const auto f = dir_ / "knowledge" / "en.db";
  ASSERT_TRUE(install("en-2024-05-01.db", "en", "2024-05-01"));
  const auto older = install("en-2024-03-01.db", "en", "2024-03-01");
  ASSERT_FALSE(older);
  EXPECT_EQ(older.error(), "older than the installed file (2024-03-01 < 2024-05-01)");
  EXPECT_EQ(built_of(f), "2024-05-01");
  EXPECT_FALSE(fs::exists(dir_ / "knowledge" / "en-2024-03-01.db.part"));
  EXPECT_FALSE(fs::exists(dir_ / "knowledge" / "en-2024-03-01.db.sig"));
  ASSERT_TRUE(install("en-2024-05-01b.db", "en", "2024-05-01"));
  EXPECT_TRUE(fs::exists(path_with_suffix(f, ".prev")));
}

TEST_F(Install, BrokenInstalledFileIsReplacedWhateverItsDate) {
  const auto f = dir_ / "knowledge" / "en.db";
  ASSERT_TRUE(install("en-2024-05-01.db", "en", "2024-05-01"));
  testing::write_file(f, "not a pack any more");
  const auto r = install("en-2024-01-01.db", "en", "2024-01-01");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(built_of(f), "2024-01-01");
}

TEST_F(Install, BadDownloadsAreDeletedAndChangeNothing) {
  const auto f = dir_ / "knowledge" / "en.db";
  ASSERT_TRUE(install("en-2024-05-01.db", "en", "2024-05-01"));
  const auto part = download("en-2024-06-01.db", "en", "2024-06-01");
  std::string bytes = testing::read_file(part);
  bytes[200] = static_cast<char>(bytes[200] ^ 0x40);
  testing::write_file(part, bytes);
  const auto r = install_knowledge_file(part, sig_of(part), f, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("signature does not match: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(sig_of(part)));
  EXPECT_EQ(built_of(f), "2024-05-01");
  EXPECT_FALSE(fs::exists(path_with_suffix(f, ".prev")));

  const auto french = install("fr-2024-06-01.db", "fr", "2024-06-01", "en.db");
  ASSERT_FALSE(french);
  EXPECT_EQ(french.error(), "pack is for another language");
}

TEST_F(Install, VerifiedOrPreviousRollsBack) {
  const auto f = dir_ / "knowledge" / "en.db";
  ASSERT_TRUE(install("en-2024-01-01.db", "en", "2024-01-01"));
  ASSERT_TRUE(install("en-2024-02-01.db", "en", "2024-02-01"));
  testing::write_file(f, "corrupted");
  const auto info = verified_or_previous(f, true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->built, "2024-01-01");
  EXPECT_EQ(built_of(f), "2024-01-01");
  EXPECT_FALSE(fs::exists(path_with_suffix(f, ".prev")));
  EXPECT_FALSE(fs::exists(path_with_suffix(f, ".prev.sig")));

  testing::write_file(f, "corrupted again");
  EXPECT_FALSE(verified_or_previous(f, true));
  EXPECT_TRUE(fs::exists(f));  // nothing is deleted
}

TEST_F(Install, HelpersChecksumAndMoves) {
  const auto empty = dir_ / "empty";
  testing::write_file(empty, "");
  EXPECT_EQ(file_sha256_hex(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_sha256_hex(dir_ / "absent").error(), "open: No such file or directory");
  EXPECT_TRUE(move_if_exists(dir_ / "absent", dir_ / "b"));
  EXPECT_FALSE(fs::exists(dir_ / "b"));
  EXPECT_TRUE(move_if_exists(empty, dir_ / "b"));
  EXPECT_TRUE(fs::exists(dir_ / "b"));
  fs::create_directories(dir_ / "full");
  testing::write_file(dir_ / "full" / "x", "x");
  testing::write_file(dir_ / "c", "c");
  EXPECT_EQ(move_if_exists(dir_ / "c", dir_ / "full").error().rfind("rename: ", 0), 0u);
}

TEST_F(Install, BackgroundCheckOfAPack) {
  log::Capture capture(log::Level::warn);
  EXPECT_EQ(spawn_knowledge_check(app_, "EN"), std::nullopt);
  EXPECT_FALSE(check_in_progress("EN"));

  // No files at all: settled once as none usable, without a warning.
  EXPECT_EQ(verified_pack(app_, "xx"), std::nullopt);
  EXPECT_EQ(spawn_knowledge_check(app_, "xx"), std::nullopt);
  EXPECT_FALSE(check_in_progress("xx"));

  ASSERT_TRUE(install("en-2024-01-01.db", "en", "2024-01-01"));
  verified_files().forget("en");
  EXPECT_EQ(spawn_knowledge_check(app_, "en"), std::nullopt);
  // While the check runs a second call starts none; the check may also have ended already.
  const auto again = spawn_knowledge_check(app_, "en");
  EXPECT_TRUE(!again || *again == dir_ / "knowledge" / "en.db");
  std::optional<fs::path> path;
  for (int i = 0; i < 500 && !path; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    path = spawn_knowledge_check(app_, "en");
  }
  EXPECT_EQ(path, dir_ / "knowledge" / "en.db");

  // A corrupted pack with no previous copy: one warning, then unusable without a new check.
  testing::write_file(dir_ / "knowledge" / "en.db", "corrupted");
  verified_files().forget("en");
  EXPECT_EQ(verified_pack(app_, "en"), std::nullopt);
  EXPECT_EQ(verified_pack(app_, "en"), std::nullopt);
  EXPECT_EQ(spawn_knowledge_check(app_, "en"), std::nullopt);
  EXPECT_FALSE(check_in_progress("en"));
  std::size_t warnings = 0;
  for (const auto& r : capture.records(kUpdateLog)) {
    warnings += r.message == "Knowledge: the en pack fails its check; it is not used";
  }
  EXPECT_EQ(warnings, 1u);
}

TEST_F(Install, BackgroundCheckRollsBack) {
  log::Capture capture(log::Level::warn);
  ASSERT_TRUE(install("en-2024-01-01.db", "en", "2024-01-01"));
  ASSERT_TRUE(install("en-2024-02-01.db", "en", "2024-02-01"));
  testing::write_file(dir_ / "knowledge" / "en.db", "corrupted");
  const auto pack = verified_pack(app_, "en");
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->info.built, "2024-01-01");
  EXPECT_TRUE(capture.records(kUpdateLog).empty());
}

}  // namespace
}  // namespace vireth::knowledge
