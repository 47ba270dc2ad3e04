// Scope checks over real folders: the asset protocol's allow and deny lists, the file plugin's
// scope, the opener's addresses; "..", links and relative paths do not get around them.
#include <fstream>

#include <gtest/gtest.h>

#include "pages/shell_plugins/scope.h"

namespace vireth::shell_plugins {
namespace {

namespace fs = std::filesystem;

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(root);
    for (const auto& d : {root / "data" / "vireth" / "recordings", root / "resources" / "sounds", root / "home" / "Documents",
                          root / "home" / "Downloads", root / "home" / "Desktop", root / "home" / "other"}) {
      fs::create_directories(d);
    }
    std::ofstream(root / "home" / "Documents" / "secret.txt") << "secret";
    fs::create_symlink(root / "home" / "Documents" / "secret.txt", root / "data" / "vireth" / "link.txt");
  }
  ScopeFolders folders() const {
    return {root / "data" / "vireth", root / "resources", root / "home" / "Documents", root / "home" / "Downloads",
            root / "home" / "Desktop"};
  }
  fs::path root = fs::path(::testing::TempDir()) / "scopes";
};

TEST_F(ScopeTest, TheAssetProtocolServesTheDataFolderAndResourcesButNoUserFolder) {
  const struct {
    const char* path;
    bool admitted;
  } cases[] = {
      {"data/vireth/recordings/vireth-1.wav", true},
      {"data/vireth/recordings", true},
      {"resources/sounds/pop_start.wav", true},
      {"home/Desktop/picture.png", false},
      {"home/Documents/letter.txt", false},
      {"home/Downloads/file.zip", false},
      {"home/Desktop", false},
      {"home/other/notes.txt", false},
      {"data/vireth/../../home/Documents/secret.txt", false},
      {"data/vireth/link.txt", false},
      {"data/vireth-other/x", false},
  };
  const auto scope = shell::configuration().asset_protocol_scope;
  for (const auto& c : cases) EXPECT_EQ(path_in_scope(scope, folders(), root / c.path), c.admitted) << c.path;
  EXPECT_FALSE(path_in_scope(scope, folders(), "data/vireth/recordings/vireth-1.wav"));  // relative
}

TEST_F(ScopeTest, ADenyPatternWinsOverAnAllowPattern) {
  auto inside_documents = folders();
  inside_documents.app_data = root / "home" / "Documents" / "vireth";
  EXPECT_FALSE(path_in_scope(shell::configuration().asset_protocol_scope, inside_documents,
                             root / "home" / "Documents" / "vireth" / "history.db"));
  auto unknown = folders();
  unknown.app_data.reset();
  EXPECT_FALSE(path_in_scope(shell::configuration().asset_protocol_scope, unknown, root / "data" / "vireth" / "x"));
}

TEST_F(ScopeTest, TheFileScopeAdmitsTheDataFolderItsFilesAndTheResources) {
  const struct {
    const char* path;
    bool admitted;
  } cases[] = {
      {"data/vireth", true},           {"data/vireth/settings.json", true}, {"data/vireth/recordings/a.wav", true},
      {"resources", true},             {"resources/sounds/x.wav", true},    {"home/Documents/secret.txt", false},
      {"home/Desktop/x.txt", false},   {"home/Downloads/x.txt", false},     {"data", false},
      {"data/vireth/link.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_in_scope(shell::configuration().fs_scope, folders(), root / c.path), c.admitted) << c.path;
}

// Writing and showing in the file manager: the data folder's files only, never the resources.
TEST_F(ScopeTest, TheWriteAndRevealScopesAdmitTheDataFolderOnly) {
  const struct {
    const char* path;
    bool admitted;
  } cases[] = {
      {"data/vireth/settings.json", true}, {"data/vireth/recordings/a.wav", true}, {"data/vireth", true},
      {"resources", false},                {"resources/sounds/x.wav", false},      {"resources/models/silero_vad_v4.onnx", false},
      {"home/Documents/secret.txt", false}, {"data/vireth/link.txt", false},       {"data/vireth/../../resources/x", false},
  };
  for (const auto* scope : {&shell::configuration().fs_write_scope, &shell::configuration().reveal_scope}) {
    for (const auto& c : cases) EXPECT_EQ(path_in_scope(*scope, folders(), root / c.path), c.admitted) << c.path;
  }
}

// A NUL character ends the path the system opens: "home/other/x\0/../../data/vireth/y" reads as a
// file of the data folder, while the system opens home/other/x. Every scope refuses such a path.
TEST_F(ScopeTest, APathHoldingANulCharacterIsInNoScope) {
  using namespace std::string_literals;
  const fs::path paths[] = {root / ("home/other/x\0/../../../data/vireth/y"s), root / ("data/vireth/a\0b"s),
                            root / ("data/vireth/\0"s)};
  const auto& config = shell::configuration();
  for (const auto* scope : {&config.fs_scope, &config.fs_write_scope, &config.reveal_scope, &config.asset_protocol_scope}) {
    for (const auto& path : paths) EXPECT_FALSE(path_in_scope(*scope, folders(), path)) << path.string().size();
  }
}

TEST(UrlScope, TheOpenerOpensWebAddressesAndPlainMailOnly) {
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://vireth.app/help", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:help@vireth.app", true},
      {"mailto:help@vireth.app?subject=Vireth%20support&body=Hello", true},
      {"mailto:help@vireth.app?SUBJECT=x", true},
      {"mailto:x@example.com?attach=/etc/passwd", false},
      {"mailto:x@example.com?subject=x&attachment=/etc/passwd", false},
      {"mailto:x@example.com?%61ttach=/etc/passwd", false},
      {"mailto:x@example.com?cc=y@example.com", false},
      {"https://vireth.app/\nX-Injected: 1", false},
      {"https://vireth.app/\r", false},
      {"https://vireth.app/\t", false},
      {"https://vireth.app/ --new-window", false},
      {"https://vireth.app/\x7f", false},
      {"tel:+441234567", false},
      {"file:///etc/passwd", false},
      {"vireth://open", false},
      {"javascript:alert(1)", false},
      {"https:example", false},
      {"ftp://host/file", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_admits(c.url), c.admitted) << c.url;
}

}  // namespace
}  // namespace vireth::shell_plugins
