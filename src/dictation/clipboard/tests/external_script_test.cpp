// Tests of the external paste script's outcomes.
#include "dictation/clipboard/external_script.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vireth::clipboard {
namespace {

std::string script(const std::string& name, const std::string& body) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / "scripts";
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(ExternalScript, ExitCodesGiveTheirMessages) {
  const auto fails = script("fails.sh", "printf 'x\\n' >&2; exit 2");
  EXPECT_EQ(run_external_paste_script("t", fails),
            std::unexpected("External script '" + fails + "' failed with exit code Some(2). stderr: x, stdout: "));
  const auto killed = script("killed.sh", "echo out; kill -9 $$");
  EXPECT_EQ(run_external_paste_script("t", killed),
            std::unexpected("External script '" + killed + "' failed with exit code None. stderr: , stdout: out"));
  EXPECT_TRUE(run_external_paste_script("t", script("ok.sh", "exit 0")));
  const auto missing = std::filesystem::path(std::getenv("HOME")) / "scripts" / "missing.sh";
  EXPECT_EQ(run_external_paste_script("t", missing.string()),
            std::unexpected("Failed to execute external script '" + missing.string() + "': No such file or directory"));
  EXPECT_EQ(run_external_paste_script("t", "paste.sh"),
            std::unexpected(std::string("Failed to execute external script 'paste.sh': the path must be absolute")));
}

// The script gets its standard descriptors only, none of the program's others.
TEST(ExternalScript, TheScriptGetsNoOtherDescriptorOfOurs) {
  const int held = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(held, 3);
  const auto check = script("fds.sh", "[ -e /proc/self/fd/" + std::to_string(held) + " ] && exit 3; exit 0");
  EXPECT_TRUE(run_external_paste_script("t", check)) << run_external_paste_script("t", check).error();
  ::close(held);
}

TEST(ExternalScript, OutputIsBoundedAndASlowScriptIsStopped) {
  const auto loud = script("loud.sh", "head -c 100000 /dev/zero | tr '\\0' 'y' >&2; exit 1");
  const auto r = run_external_paste_script("t", loud);
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().size(), kScriptOutputLimit + 200);
  const auto slow = script("slow.sh", "sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const auto late = run_external_paste_script("t", slow, std::chrono::milliseconds(300));
  EXPECT_EQ(late, std::unexpected("External script '" + slow + "' did not finish within 300 ms and was stopped"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vireth::clipboard
