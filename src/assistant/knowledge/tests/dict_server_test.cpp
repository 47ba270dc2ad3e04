// The system dictionary on Linux against a real DICT server: Debian's dictd with the WordNet
// database, started by the test with a configuration of its own on a free loopback port.
#include "assistant/knowledge/mac_dict/dict_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "assistant/knowledge/mac_dict/dictionary_lookup.h"

extern char** environ;

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDictd = "/usr/sbin/dictd";
constexpr const char* kWordNetData = "/usr/share/dictd/wn.dict.dz";

// A port nothing listens on at the moment of asking.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class DictServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kDictd) || !fs::exists(kWordNetData)) return;  // the test fails below
    // Started as root, dictd gives up its rights before it reads its configuration, so that sits in
    // a folder every user can reach: the test's own may lie below one only its owner can enter.
    char folder[] = "/var/tmp/vireth-dictd-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return;  // the test fails below
    folder_ = folder;
    ::chmod(folder_.c_str(), 0755);
    port_ = free_port();
    std::ofstream(folder_ / "dictd.conf") << "global {\n  listen_to 127.0.0.1\n}\naccess {\n  allow 127.0.0.1\n}\n"
                                          << "database wn {\n  data " << kWordNetData
                                          << "\n  index /usr/share/dictd/wn.index\n}\n";
    const std::string conf = (folder_ / "dictd.conf").string(), port = std::to_string(port_),
                      pid_file = (folder_ / "dictd.pid").string();
    const char* argv[] = {kDictd, "-c", conf.c_str(), "-p", port.c_str(), "--listen-to", "127.0.0.1", "--pid-file",
                          pid_file.c_str(), "-d", "nodetach", "--fast-start", nullptr};
    if (::posix_spawn(&pid_, kDictd, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (pid_ && !accepts(port_) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    if (pid_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kDictd) && fs::exists(kWordNetData)) << "scripts/install-deps installs dictd and dict-wn";
    ASSERT_NE(pid_, 0) << "dictd did not start";
    ASSERT_TRUE(accepts(port_)) << "dictd does not answer on port " << port_;
  }

  static inline fs::path folder_;
  static inline std::uint16_t port_ = 0;
  static inline pid_t pid_ = 0;
};

TEST_F(DictServer, AWordsFirstSenseInTheLookupsDefinitionForm) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"serendipity", "serendipity | noun good luck in making unexpected and fortunate discoveries"},
      {"bank", "bank | noun sloping land (especially the slope beside a body of water)"},
      {"quickly", "quickly | adverb with rapid movements"},
      {"glomp", std::nullopt},                     // no entry
      {"bank\"\r\nSHOW DB", std::nullopt},       // never sent: the protocol cannot carry it
      {"", std::nullopt},
  };
  for (const auto& [word, definition] : cases) EXPECT_EQ(dict_server_definition(word, port_), definition) << word;
}

TEST_F(DictServer, TheMeaningLookupAnswersFromTheServerBeforeTheLists) {
  const DefinitionSource server = [](std::string_view text) { return dict_server_definition(text, port_); };
  const auto hit = mac_dictionary_lookup("serendipity", {}, server);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->term, "serendipity");
  EXPECT_EQ(hit->pos, "");
  EXPECT_EQ(hit->tag, 3);
  EXPECT_EQ(hit->glosses, std::vector<std::string>{"good luck in making unexpected and fortunate discoveries"});
}

TEST(DictServerAbsent, NoServerGivesNoDefinitionAtOnce) {
  const std::uint16_t port = free_port();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dict_server_definition("serendipity", port), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);  // within its own deadline
}

TEST(WordNetEntry, TheFirstSenseWithoutExamplesOrSynonyms) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"ice\n     n 1: water frozen in the solid state; \"Americans like ice in\n          their drinks\" [syn: {ice}]\n     2: the frozen part",
       "ice | noun water frozen in the solid state"},
      {"nth\n     adj : last in an indefinitely numerous series [syn: {nth}]", "nth | adjective last in an indefinitely numerous series"},
      {"run\n     v 1: move fast by using one's feet\n     2: flee", "run | verb move fast by using one's feet"},
      {"odd\n     x 1: unknown class", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [entry, definition] : cases) EXPECT_EQ(definition_from_wordnet_entry(entry), definition) << entry;
}

}  // namespace
}  // namespace vireth::knowledge
