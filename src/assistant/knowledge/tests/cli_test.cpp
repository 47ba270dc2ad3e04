// knowledge-cli as a user runs it: its check messages and the refusal of a file signed with a
// key other than the built-in one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "knowledge/testing/knowledge_fixtures.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;  // standard output and standard error together
};

Run run_cli(const std::string& args) {
  const char* bin = std::getenv("VIRETH_BINARY_DIR");
  const std::string command = std::string(bin ? bin : "build") + "/bin/knowledge-cli " + args + " 2>&1";
  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) run.out += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string header_of(std::uint8_t ps_hi, std::uint8_t ps_lo, std::uint32_t pages, std::size_t size) {
  std::string bytes(size, '\0');
  std::memcpy(bytes.data(), "SQLite format 3\0", 16);
  bytes[16] = static_cast<char>(ps_hi);
  bytes[17] = static_cast<char>(ps_lo);
  for (int i = 0; i < 4; ++i) {
    bytes[24 + static_cast<std::size_t>(i)] = bytes[92 + static_cast<std::size_t>(i)] = i == 3 ? 1 : 0;
    bytes[28 + static_cast<std::size_t>(i)] = static_cast<char>(pages >> (24 - 8 * i));
  }
  return bytes;
}

TEST(KnowledgeCli, CheckAndVerify) {
  const fs::path dir = fs::path(::testing::TempDir()) / "cli";
  fs::remove_all(dir);
  fs::create_directories(dir);
  testing::write_file(dir / "size.db", header_of(0x10, 0x00, 3, 16384));
  testing::write_file(dir / "short.db", std::string(99, 'x'));
  testing::write_file(dir / "pagesize.db", header_of(0x03, 0xE8, 1, 1000));
  testing::write_pack(dir / "schema2.db", "en", {.meta = {{"schema", "2"}}});
  testing::write_pack(dir / "en.db", "en");
  const std::pair<std::string, std::string> cases[] = {
      {"check " + (dir / "size.db").string(), "database size 16384 does not match its header (3 pages)\n"},
      {"check " + (dir / "short.db").string(), "not a database (too short)\n"},
      {"check " + (dir / "pagesize.db").string(), "bad page size\n"},
      {"check " + (dir / "schema2.db").string(), "schema 2, this Vireth reads 1\n"},
  };
  for (const auto& [args, out] : cases) {
    const auto run = run_cli(args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.out, out) << args;
  }
  const auto good = run_cli("check " + (dir / "en.db").string());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "{\"built\":\"2024-05-01\",\"lang\":\"en\",\"count\":3}\n");

  // A key made for this run is not the built-in one.
  const auto key = testing::make_key(dir, "run");
  testing::sign_file(key, dir / "en.db", dir / "en.db.sig");
  const auto verified = run_cli("verify " + (dir / "en.db").string());
  EXPECT_EQ(verified.status, 1);
  EXPECT_EQ(verified.out, "signature: The signature was created with a different key than the one provided\n");
  const auto installed = run_cli("install " + (dir / "en.db").string() + " " + (dir / "knowledge").string());
  EXPECT_EQ(installed.status, 1);
  EXPECT_FALSE(fs::exists(dir / "knowledge" / "en.db"));

  const auto status = run_cli("status " + (dir / "knowledge").string());
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("\"packs\": []"), std::string::npos) << status.out;
  EXPECT_EQ(run_cli("frobnicate").status, 2);
}

}  // namespace
}  // namespace vireth::knowledge
