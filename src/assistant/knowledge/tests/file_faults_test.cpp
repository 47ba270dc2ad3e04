// The knowledge folder's writes and renames when the disk fails them: state.json and an install
// keep the old files, report the failure as they always have, and leave no half-written file.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "assistant/knowledge/file_service.h"
#include "assistant/knowledge/install.h"
#include "assistant/knowledge/update.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

enum class Step { write, flush, rename };

// The system's calls, except the step a case makes fail with EIO. A failing write first puts half
// of its bytes on disk, as a disk that fills up does; a failing rename fails only for files whose
// name ends in `renamed_suffix` (all of them when it is empty).
class FaultyFiles final : public FileService {
 public:
  explicit FaultyFiles(Step failing, std::string renamed_suffix = {}) : failing_(failing), renamed_suffix_(std::move(renamed_suffix)) {}

  ssize_t write(int fd, const void* bytes, std::size_t size) override {
    if (failing_ != Step::write) return FileService::write(fd, bytes, size);
    if (!half_written_ && size > 1) {
      half_written_ = true;
      return FileService::write(fd, bytes, size / 2);
    }
    errno = EIO;
    return -1;
  }
  int fsync(int fd) override {
    if (failing_ != Step::flush) return FileService::fsync(fd);
    errno = EIO;
    return -1;
  }
  int rename(const fs::path& from, const fs::path& to) override {
    if (failing_ != Step::rename || !from.string().ends_with(renamed_suffix_)) return FileService::rename(from, to);
    errno = EIO;
    return -1;
  }

 private:
  Step failing_;
  std::string renamed_suffix_;
  bool half_written_ = false;
};

fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "file_faults" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(KnowledgeFileFaults, AFailedStateSaveKeepsTheOldStateAndNoTemporary) {
  struct Case {
    const char* name;
    Step failing;
    std::string error;
  };
  const Case cases[] = {
      {"write", Step::write, "Input/output error"},
      {"flush", Step::flush, "Input/output error"},
      {"rename", Step::rename, "rename: Input/output error"},
  };
  for (const auto& c : cases) {
    const fs::path dir = fresh_folder(std::string("state_") + c.name);
    KnowledgeState old;
    old.last_facts = 5;
    old.last_packs = {{"fr", 7}};
    ASSERT_TRUE(save_knowledge_state(dir, old)) << c.name;
    const std::string old_text = testing::read_file(dir / "state.json");

    KnowledgeState next = old;
    next.last_facts = 6;
    next.available["de"] = {"de-2025-06-01.db", std::string(64, 'b'), 123, "2025-06-01"};
    FaultyFiles files(c.failing);
    const auto saved = save_knowledge_state(dir, next, files);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.error) << c.name;
    EXPECT_EQ(testing::read_file(dir / "state.json"), old_text) << c.name;
    EXPECT_EQ(read_knowledge_state(dir), old) << c.name;
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp")) << c.name;
  }
}

TEST(KnowledgeFileFaults, AFailedWriteLeavesNoHalfFile) {
  for (const Step failing : {Step::write, Step::flush}) {
    const fs::path dir = fresh_folder(failing == Step::write ? "whole_write" : "whole_flush");
    FaultyFiles files(failing);
    const auto written = write_whole_file(files, dir / "en.db.sig", "untrusted comment: a signature\nRWS...\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Input/output error");
    EXPECT_FALSE(fs::exists(dir / "en.db.sig"));
  }
}

class InstallFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new testing::TestKey(testing::make_key(fs::path(::testing::TempDir()) / "file_fault_keys", "trusted"));
  }
  void SetUp() override { test_seam::use_knowledge_public_key(key_->public_base64); }
  void TearDown() override { test_seam::use_knowledge_public_key(""); }

  // A signed pack of `built` at `path`, its signature beside it with ".sig" in place of the extension.
  void signed_pack(const fs::path& path, const fs::path& signature, const std::string& built) {
    testing::write_pack(path, "en", {.meta = {{"built", built}}});
    testing::sign_file(*key_, path, signature);
  }

  static inline testing::TestKey* key_ = nullptr;
};

TEST_F(InstallFaults, AFailedRenameKeepsTheInstalledPack) {
  struct Case {
    const char* name;
    std::string renamed_suffix;  // the name of the file whose rename fails ends so
  };
  const Case cases[] = {
      {"the installed signature set aside", "en.db.sig"},
      {"the installed pack set aside", "en.db"},
      {"the new signature put in place", "en-2024-02-01.sig"},
      {"the new pack put in place", "en-2024-02-01.db.part"},
  };
  for (const auto& c : cases) {
    const fs::path dir = fresh_folder(std::string("install_") + std::to_string(&c - cases));
    const fs::path pack = dir / "en.db";
    signed_pack(pack, dir / "en.db.sig", "2024-01-01");
    const std::string old_pack = testing::read_file(pack);
    const std::string old_signature = testing::read_file(dir / "en.db.sig");
    const fs::path download = dir / "en-2024-02-01.db.part";
    const fs::path download_signature = dir / "en-2024-02-01.sig";
    signed_pack(download, download_signature, "2024-02-01");

    FaultyFiles files(Step::rename, c.renamed_suffix);
    const auto installed = install_knowledge_file(download, download_signature, pack, true, files);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error(), "rename: Input/output error") << c.name;
    EXPECT_EQ(testing::read_file(pack), old_pack) << c.name;
    EXPECT_EQ(testing::read_file(dir / "en.db.sig"), old_signature) << c.name;
    const auto kept = verified_or_previous(pack, true);
    ASSERT_TRUE(kept) << c.name;
    EXPECT_EQ(kept->built, "2024-01-01") << c.name;
    for (const char* left : {"en-2024-02-01.db.part", "en-2024-02-01.sig", "en.db.prev", "en.db.prev.sig"})
      EXPECT_FALSE(fs::exists(dir / left)) << c.name << ": " << left;
  }
}

}  // namespace
}  // namespace vireth::knowledge
