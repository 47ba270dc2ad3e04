// Tests of the platform object: the Linux paths and the simulated computer.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/linux.h"
#include "platform/sim.h"

namespace vireth::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LinuxPaths, DataFolderFollowsXdgThenHome) {
  auto p = make_linux_platform();
  ScopedEnv keep_xdg("XDG_DATA_HOME", "/x/data");
  ScopedEnv keep_home("HOME", "/home/u");
  EXPECT_EQ(p->paths().user_data_dir(), std::filesystem::path("/x/data/vireth"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(p->paths().user_data_dir(), std::filesystem::path("/home/u/.local/share/vireth"));
  const auto exe = p->paths().executable();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(exe->filename(), "vireth_platform_tests");
}

// The logs' folder: XDG_STATE_HOME when it is absolute, else the home's ".local/state".
TEST(LinuxPaths, StateFolderFollowsXdgThenHome) {
  auto p = make_linux_platform();
  ScopedEnv keep_home("HOME", "/home/u");
  ScopedEnv keep_data("XDG_DATA_HOME", "/x/data");
  const struct {
    const char* xdg;
    const char* state;
  } cases[] = {{"/x/state", "/x/state/vireth"}, {"relative", "/home/u/.local/state/vireth"},
               {"", "/home/u/.local/state/vireth"}};
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_STATE_HOME", c.xdg);
    EXPECT_EQ(p->paths().user_state_dir(), std::filesystem::path(c.state)) << c.xdg;
    EXPECT_EQ(p->paths().user_data_dir(), std::filesystem::path("/x/data/vireth")) << c.xdg;
  }
}

TEST(LinuxMachine, ReportsThisComputer) {
  auto p = make_linux_platform();
  EXPECT_GT(p->machine().online_processors(), 0u);
  EXPECT_GT(p->machine().memory_bytes().value_or(0), 0u);
  EXPECT_EQ(p->machine().os_family(), OsFamily::Linux);
  EXPECT_EQ(p->machine().os_name(), "linux");
}

TEST(SimPlatform, AnswersWhatTheTestSets) {
  SimPlatform sim(sim_state_in("/sim"));
  EXPECT_EQ(sim.platform().paths().executable(), std::filesystem::path("/sim/bin/vireth"));
  EXPECT_EQ(sim.platform().paths().user_data_dir(), std::filesystem::path("/sim/data/vireth"));
  sim.state().os_family = OsFamily::MacOS;
  sim.state().os_version = "13.6.1";
  sim.state().memory_bytes = std::nullopt;
  sim.state().preferred_languages = {"fr_CA"};
  EXPECT_EQ(sim.platform().machine().os_family(), OsFamily::MacOS);
  EXPECT_EQ(sim.platform().machine().os_version(), "13.6.1");
  EXPECT_EQ(sim.platform().machine().memory_bytes(), std::nullopt);
  EXPECT_EQ(sim.platform().locale().preferred_languages(), std::vector<std::string>{"fr_CA"});
  sim.state().current_locale = "fr_CA@rg=uszzzz";
  EXPECT_EQ(sim.platform().locale().current_locale(), "fr_CA@rg=uszzzz");
}

TEST(PlatformChoice, SimWhenAsked) {
  {
    ScopedEnv sim("VIRETH_PLATFORM", "sim");
    EXPECT_EQ(make_platform()->machine().cpu_brand(), "Sim CPU");
  }
  EXPECT_NE(make_platform()->machine().cpu_brand(), "Sim CPU");
}

}  // namespace
}  // namespace vireth::platform
