// Tests of the location check and the move's scripts and outcomes.
#include "startup/app_location/app_location.h"

#include <gtest/gtest.h>

#include "core/logging/log.h"

namespace vireth::app_location {
namespace {

TEST(AppLocation, BundleLayoutAndKinds) {
  const struct {
    const char* executable;
    std::optional<std::string> bundle;
    LocationKind kind;
  } cases[] = {
      {"/Applications/Vireth.app/Contents/MacOS/vireth", "/Applications/Vireth.app", LocationKind::Applications},
      {"/Applications/Vireth 2.app/Contents/MacOS/vireth", "/Applications/Vireth 2.app", LocationKind::Applications},
      {"/Volumes/Vireth/Vireth.app/Contents/MacOS/vireth", "/Volumes/Vireth/Vireth.app", LocationKind::DiskImage},
      {"/private/var/folders/x/AppTranslocation/1234/d/Vireth.app/Contents/MacOS/vireth",
       "/private/var/folders/x/AppTranslocation/1234/d/Vireth.app", LocationKind::Translocated},
      {"/Users/ada/Downloads/Vireth.app/Contents/MacOS/vireth", "/Users/ada/Downloads/Vireth.app", LocationKind::Elsewhere},
      {"/Applications/Tools/Vireth.app/Contents/MacOS/vireth", "/Applications/Tools/Vireth.app", LocationKind::Elsewhere},
      {"/Applications/.app/Contents/MacOS/vireth", std::nullopt, LocationKind::Elsewhere},
      {"/Applications/Vireth/Contents/MacOS/vireth", std::nullopt, LocationKind::Elsewhere},
      {"/Applications/Vireth.app/Contents/Resources/vireth", std::nullopt, LocationKind::Elsewhere},
      {"/usr/bin/vireth", std::nullopt, LocationKind::Elsewhere},
  };
  for (const auto& c : cases) {
    const auto bundle = running_app_bundle(c.executable);
    EXPECT_EQ(bundle ? std::optional<std::string>(bundle->string()) : std::nullopt, c.bundle) << c.executable;
    EXPECT_EQ(location_kind(bundle), c.kind) << c.executable;
  }
}

// A scripted macOS as the move sees it.
struct FakeMac {
  std::string executable = "/Volumes/Vireth/Vireth.app/Contents/MacOS/vireth";
  bool destination_exists = false;
  bool applications_writable = true;
  bool destination_writable = true;
  std::optional<std::string> home = "/Users/ada";
  std::optional<MoveSystem::Finished> outcome = MoveSystem::Finished{0, ""};
  bool relaunch_starts = true;
  std::vector<std::vector<std::string>> ran, started;
  std::optional<int> exit_status;

  MoveSystem system() {
    MoveSystem s;
    s.executable = [this] { return std::optional<std::filesystem::path>(executable); };
    s.exists = [this](const std::filesystem::path& p) { return p == kDestination && destination_exists; };
    s.writable = [this](const std::filesystem::path& p) {
      return p == "/Applications" ? applications_writable : destination_writable;
    };
    s.home = [this] { return home; };
    s.unix_now = [] { return std::int64_t{1700000000}; };
    s.pid = [] { return std::int64_t{4321}; };
    s.run = [this](const std::string& program, const std::vector<std::string>& args) {
      ran.push_back({program});
      ran.back().insert(ran.back().end(), args.begin(), args.end());
      return outcome;
    };
    s.start_detached = [this](const std::string& program, const std::vector<std::string>& args) {
      started.push_back({program});
      started.back().insert(started.back().end(), args.begin(), args.end());
      return relaunch_starts;
    };
    s.request_exit = [this](int status) { exit_status = status; };
    return s;
  }
};

TEST(AppLocation, OfferAndRefusal) {
  reset_move_declined_for_tests();
  FakeMac mac;
  mac.destination_exists = true;
  EXPECT_EQ(app_location(mac.system()), (AppLocation{LocationKind::DiskImage, true, true}));
  mac.executable = "/x/AppTranslocation/y/Vireth.app/Contents/MacOS/vireth";
  EXPECT_TRUE(app_location(mac.system()).offer_move);
  decline_move_to_applications();
  EXPECT_FALSE(app_location(mac.system()).offer_move);
  mac.executable = "/Volumes/V/Vireth.app/Contents/MacOS/vireth";
  EXPECT_FALSE(app_location(mac.system()).offer_move);
  EXPECT_EQ(to_json(app_location(mac.system())).dump(),
            R"({"kind":"disk_image","offer_move":false,"replaces_existing":true})");
  reset_move_declined_for_tests();
}

TEST(AppLocation, ThisSystemHasNoBundle) {
  const auto system = system_move_system([](int) { ADD_FAILURE() << "no exit on this system"; });
  EXPECT_EQ(app_location(system).kind, LocationKind::Elsewhere);
  EXPECT_FALSE(app_location(system).offer_move);
  EXPECT_EQ(move_to_applications(system).error(), "unsupported");
  EXPECT_FALSE(path_is_writable(std::string("/tmp\0x", 6)));
}

TEST(AppLocation, QuotingSurvivesBothLayers) {
  EXPECT_EQ(shell_quote("/Users/o'neil/Vireth.app"), "'/Users/o'\\''neil/Vireth.app'");
  EXPECT_EQ(applescript_literal(R"(a "b" \c)"), R"("a \"b\" \\c")");
  const auto paths = move_paths("/Volumes/V/Vireth.app", "/Users/o'neil", 1700000000);
  EXPECT_EQ(paths.staging, "/Applications/.Vireth-moving-1700000000.app");
  EXPECT_EQ(paths.incomplete, "/Users/o'neil/.Trash/Vireth (incomplete 1700000000).app");
  EXPECT_EQ(paths.replaced, "/Users/o'neil/.Trash/Vireth (replaced 1700000000).app");
  EXPECT_EQ(move_script({"S", "I'", "A", "D", "R"}),
            "fail() { [ -e 'S' ] && /bin/mv 'S' 'I'\\'''; exit 1; }; /usr/bin/ditto 'A' 'S' || fail; "
            "/usr/bin/codesign --verify --deep --strict 'S' || fail; /usr/bin/xattr -dr com.apple.quarantine 'S' "
            "2>/dev/null; if [ -e 'D' ]; then /bin/mv 'D' 'R' || fail; fi; /bin/mv 'S' 'D' || fail");
  EXPECT_EQ(relaunch_script(42, "/Applications/Vireth.app"),
            "while /bin/kill -0 42 2>/dev/null; do /bin/sleep 0.2; done; /usr/bin/open '/Applications/Vireth.app'");
}

TEST(AppLocation, MoveOutcomes) {
  log::Capture capture;
  {
    FakeMac mac;
    mac.executable = "/Applications/Vireth.app/Contents/MacOS/vireth";
    EXPECT_EQ(move_to_applications(mac.system()).error(), "unsupported");
    mac.executable = "/Applications/Other.app/Contents/MacOS/vireth";  // copied under the fixed name
    mac.home.reset();
    EXPECT_EQ(move_to_applications(mac.system()).error(), "failed");
    EXPECT_TRUE(mac.ran.empty());
  }
  {
    FakeMac mac;  // a plain move by the process itself
    ASSERT_TRUE(move_to_applications(mac.system()).has_value());
    ASSERT_EQ(mac.ran.size(), 1u);
    EXPECT_EQ(mac.ran[0][0], "/bin/sh");
    EXPECT_EQ(mac.ran[0][1], "-c");
    EXPECT_NE(mac.ran[0][2].find("/usr/bin/ditto '/Volumes/Vireth/Vireth.app' "), std::string::npos);
    ASSERT_EQ(mac.started.size(), 1u);
    EXPECT_EQ(mac.started[0][2], relaunch_script(4321, kDestination));
    EXPECT_EQ(mac.exit_status, 0);
    EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                                 "Move to Applications: moved (administrator: false); reopening from there"));
  }
  {
    FakeMac mac;  // an older copy the process may not replace: administrator rights, then cancelled
    mac.destination_exists = true;
    mac.destination_writable = false;
    mac.outcome = MoveSystem::Finished{1, "execution error: User canceled. (-128)"};
    EXPECT_EQ(move_to_applications(mac.system()).error(), "cancelled");
    EXPECT_EQ(mac.ran[0][0], "/usr/bin/osascript");
    EXPECT_TRUE(mac.ran[0][2].starts_with("do shell script \"fail() {"));
    EXPECT_TRUE(mac.ran[0][2].ends_with("\" with administrator privileges"));
    EXPECT_TRUE(mac.started.empty());
    EXPECT_FALSE(mac.exit_status.has_value());
    EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "Move to Applications: not moved (cancelled; administrator: true)"));
  }
  {
    FakeMac mac;  // a signature that does not verify: the script fails
    mac.applications_writable = false;
    mac.outcome = MoveSystem::Finished{1, ""};
    EXPECT_EQ(move_to_applications(mac.system()).error(), "failed");
    EXPECT_TRUE(capture.contains(log::Level::warn, kLogTarget, "Move to Applications: not moved (a step failed; administrator: true)"));
    mac.outcome.reset();  // could not be run at all
    EXPECT_EQ(move_to_applications(mac.system()).error(), "failed");
  }
  {
    FakeMac mac;  // moved, but the relaunch cannot start: the application stays open
    mac.relaunch_starts = false;
    EXPECT_EQ(move_to_applications(mac.system()).error(), "failed");
    EXPECT_FALSE(mac.exit_status.has_value());
  }
}

TEST(AppLocation, FailedStepMovesTheStagingCopyAside) {
  // The script's failure path under a real shell: a half-made staging copy goes to the Trash
  // under the incomplete name, even when that name holds a quote.
  const auto dir = std::filesystem::path(::testing::TempDir()) / "move-script";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "S");
  const MovePaths p{(dir / "S").string(), (dir / "I'x").string(), "/nonexistent", (dir / "D").string(), (dir / "R").string()};
  const auto script = move_script(p);
  const auto fail_only = script.substr(0, script.find("/usr/bin/ditto")) + "fail";
  const auto status = std::system(("/bin/sh -c " + shell_quote(fail_only)).c_str());
  EXPECT_NE(status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "S"));
  EXPECT_TRUE(std::filesystem::exists(dir / "I'x"));
}

}  // namespace
}  // namespace vireth::app_location
