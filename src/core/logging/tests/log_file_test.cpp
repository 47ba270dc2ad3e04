// Tests of the log file's rotation: the names, the rotation at start, before a write that would
// pass the limit, and the single rotated file kept.
#include "core/logging/log_file.h"

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(LogFileNames, RotatedNamesCarryTheUtcTimeAndAreRecognised) {
  EXPECT_EQ(rotated_log_name(sys_days(std::chrono::year(2026) / 3 / 5) + 14h + 7min + 9s), "vireth_2026-03-05_14-07-09.log");
  const struct {
    std::string_view name;
    bool rotated;
  } cases[] = {{"vireth_2026-03-05_14-07-09.log", true}, {"vireth_.log", true},  {"vireth_x.log", true},
               {"vireth.log", false},                      {"vireth_x.log.bak", false}, {"velto_x.log", false},
               {"vireth_x.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(is_rotated_log_name(c.name), c.rotated) << c.name;
}

struct LogFolder : ::testing::Test {
  fs::path dir;
  std::chrono::sys_seconds now = sys_days(std::chrono::year(2026) / 3 / 5) + 14h;
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  LogFile::Clock clock() {
    return [this] { return now += 1s; };
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream t;
    t << in.rdbuf();
    return t.str();
  }
  void write(const std::string& name, std::size_t bytes) const { std::ofstream(dir / name) << std::string(bytes, 'x'); }
};

TEST_F(LogFolder, AFileAtTheLimitIsRotatedAtStartAndOlderRotatedFilesGo) {
  write("vireth.log", kMaxLogFileBytes);
  write("vireth_2020-01-01_00-00-00.log", 10);
  write("vireth_2021-01-01_00-00-00.log", 10);
  write("vireth_2021-01-01_00-00-00.log.bak", 10);  // not a rotated file: left alone
  auto file = LogFile::open(dir, clock());
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log", "vireth_2026-03-05_14-00-01.log", "vireth_2021-01-01_00-00-00.log.bak"}));
  EXPECT_EQ(fs::file_size(dir / "vireth.log"), 0u);
  EXPECT_EQ(fs::file_size(dir / "vireth_2026-03-05_14-00-01.log"), kMaxLogFileBytes);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "vireth.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFolder, AFileBelowTheLimitIsAppendedToAndOnlyTheNewestRotatedFileStays) {
  write("vireth.log", kMaxLogFileBytes - 1);
  write("vireth_2020-01-01_00-00-00.log", 10);
  write("vireth_2021-01-01_00-00-00.log", 10);
  auto file = LogFile::open(dir, clock());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log", "vireth_2021-01-01_00-00-00.log"}));
  (*file)->append("y");
  (*file)->flush();
  EXPECT_EQ(fs::file_size(dir / "vireth.log"), kMaxLogFileBytes);  // exactly at the limit: no rotation
}

TEST_F(LogFolder, PendingTextThatWouldPassTheLimitIsWrittenToANewFile) {
  auto file = LogFile::open(dir, clock());
  ASSERT_TRUE(file.has_value());
  const std::string line(400'000, 'a');
  for (int i = 0; i < 2; ++i) {
    (*file)->append(line);
    (*file)->flush();
  }
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log"}));
  (*file)->append("first rotation\n");  // 800,000 + 400,015 would pass the limit
  (*file)->append(line);
  (*file)->flush();
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log", "vireth_2026-03-05_14-00-01.log"}));
  EXPECT_TRUE(read("vireth.log").starts_with("first rotation\n"));
  for (int i = 0; i < 2; ++i) {
    (*file)->append(line);
    (*file)->flush();
  }
  // After the second rotation only the newer rotated file is kept beside the current one.
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log", "vireth_2026-03-05_14-00-02.log"}));
  EXPECT_TRUE(read("vireth_2026-03-05_14-00-02.log").starts_with("first rotation\n"));
  EXPECT_EQ(fs::file_size(dir / "vireth.log"), line.size());
}

TEST_F(LogFolder, AnEmptyFileTakesTextLargerThanTheLimit) {
  auto file = LogFile::open(dir, clock());
  ASSERT_TRUE(file.has_value());
  (*file)->append(std::string(kMaxLogFileBytes + 5, 'b'));
  (*file)->flush();
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log"}));
  EXPECT_EQ(fs::file_size(dir / "vireth.log"), kMaxLogFileBytes + 5);
}

TEST_F(LogFolder, AFileRewrittenShorterMeanwhileIsMeasuredAgain) {
  auto file = LogFile::open(dir, clock());
  ASSERT_TRUE(file.has_value());
  (*file)->append(std::string(900'000, 'c'));
  (*file)->flush();
  ::truncate((dir / "vireth.log").c_str(), 0);  // as the privacy sweep rewrites it
  (*file)->append(std::string(200'000, 'd'));
  (*file)->flush();
  EXPECT_EQ(names(), (std::set<std::string>{"vireth.log"}));
}

}  // namespace
}  // namespace vireth::log
