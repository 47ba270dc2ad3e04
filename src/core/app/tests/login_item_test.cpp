// The autostart entry: the executable quoted so no path can add arguments or expand a variable,
// written whole and removed again.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/app/login_item.h"

namespace vireth::shell {
namespace {

std::string exec_line(const std::string& entry) {
  const auto at = entry.find("\nExec=");
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

TEST(LoginItem, ExecutableIsQuoted) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const std::vector<Case> cases = {
      {"/usr/bin/vireth", R"("/usr/bin/vireth" --launched-at-login)"},
      {"/opt/my apps/vireth", R"("/opt/my apps/vireth" --launched-at-login)"},
      {"/opt/$HOME/`x`/vireth", R"("/opt/\\$HOME/\\`x\\`/vireth" --launched-at-login)"},
      {"/opt/a\"b/100%/vireth", R"("/opt/a\\"b/100%%/vireth" --launched-at-login)"},
      {"/opt/a\nExec=evil", R"("/opt/aExec=evil" --launched-at-login)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_line(login_item_entry(c.path)), c.exec) << c.path;
}

TEST(LoginItem, EnableWritesTheEntryAndDisableRemovesIt) {
  const auto entry = std::filesystem::path(::testing::TempDir()) / "config" / "autostart" / "vireth.desktop";
  std::filesystem::remove_all(entry.parent_path());
  ASSERT_TRUE(enable_login_item(entry, "/usr/bin/vireth").has_value());
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), login_item_entry("/usr/bin/vireth"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1) << "no temporary file left";
  ASSERT_TRUE(disable_login_item(entry).has_value());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(disable_login_item(entry).has_value()) << "already off";
}

}  // namespace
}  // namespace vireth::shell
