// The phrasing memory in the part the words file uses: phrase keys, remembering with its limit,
// recall, and the file with its format and its damaged forms.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "learning/phrasing_memory/phrasing_memory.h"

namespace vireth::command {
namespace {

namespace fs = std::filesystem;

class PhrasingMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    reset_phrasing_cache();
  }
  void TearDown() override { reset_phrasing_cache(); }
  void write(const std::string& text) { std::ofstream(dir / kMemoryFile, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(dir / kMemoryFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(PhrasingMemory, KeysAndRemembering) {
  EXPECT_EQ(phrase_key("Make  it BOLD, please!"), "make it bold please");
  EXPECT_EQ(phrase_key("don\u2019t"), "don t");
  EXPECT_EQ(phrase_key("don't"), "don't");
  std::vector<PhrasingEntry> memory;
  EXPECT_FALSE(remember_phrasing(memory, "Make it bold", "make it bold.", 1));  // the same key
  EXPECT_FALSE(remember_phrasing(memory, "...", "make it bold", 1));
  EXPECT_TRUE(remember_phrasing(memory, "Bolden it", " make it bold ", 1));
  EXPECT_FALSE(remember_phrasing(memory, "bolden it", "make it bold", 9));  // unchanged: the time stays
  EXPECT_EQ(memory, (std::vector<PhrasingEntry>{{"bolden it", "make it bold", 1}}));
  EXPECT_EQ(recall_phrasing(memory, "Bolden, it"), "make it bold");
  EXPECT_FALSE(recall_phrasing(memory, "bolden"));
  for (std::uint64_t i = 0; i < 200; ++i) ASSERT_TRUE(remember_phrasing(memory, "w" + std::to_string(i), "c", 10 + i));
  EXPECT_EQ(memory.size(), kMemoryLimit);
  EXPECT_FALSE(recall_phrasing(memory, "bolden it"));  // the oldest went
  EXPECT_EQ(memory.back().heard, "w199");
}

TEST_F(PhrasingMemory, TheFileRoundTripsAndADamagedOneStartsEmpty) {
  save_phrasing_memory(dir, {{"bolden it", "make it bold", 7}});
  EXPECT_EQ(read(), "{\n  \"version\": 1,\n  \"entries\": [\n    {\n      \"heard\": \"bolden it\",\n      \"canonical\": \"make it "
                    "bold\",\n      \"last_used\": 7\n    }\n  ]\n}");
  struct stat st {};  // the user's own words: private to the user
  ASSERT_EQ(::stat((dir / "phrasing_memory.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  reset_phrasing_cache();
  EXPECT_EQ(load_phrasing_memory(dir), (std::vector<PhrasingEntry>{{"bolden it", "make it bold", 7}}));
  reset_phrasing_cache();
  write("\xEF\xBB\xBF{\"entries\": [{\"heard\": \"a b\", \"canonical\": \"c\", \"last_used\": 1}]}");
  EXPECT_EQ(load_phrasing_memory(dir).size(), 1u);
  reset_phrasing_cache();
  write("{\"version\": 1, \"entries\": [{\"heard\": \"a b\", \"canonical\": \"c\"}]}");
  EXPECT_TRUE(load_phrasing_memory(dir).empty());
}

TEST_F(PhrasingMemory, ConcurrentSavesLeaveOneCompleteFileThatMatchesTheCache) {
  std::vector<std::vector<PhrasingEntry>> lists(20);
  for (std::uint64_t i = 0; i < lists.size(); ++i) {
    for (std::uint64_t k = 0; k < 150; ++k) lists[i].push_back({"heard " + std::to_string(i) + " " + std::to_string(k), "c", i});
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<std::jthread> savers;
    for (const auto& list : lists) savers.emplace_back([&] { save_phrasing_memory(dir, list); });
    savers.clear();
    EXPECT_FALSE(fs::exists(dir / "phrasing_memory.json.tmp"));
    const auto cached = load_phrasing_memory(dir);
    reset_phrasing_cache();
    const auto on_disk = load_phrasing_memory(dir);
    ASSERT_EQ(on_disk.size(), 150u) << read().size();
    EXPECT_EQ(on_disk, cached);  // the save that wrote the file last is the one the process keeps
    EXPECT_NE(std::find(lists.begin(), lists.end(), on_disk), lists.end());
  }
}

}  // namespace
}  // namespace vireth::command
