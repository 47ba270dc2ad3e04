// Orphan selection over process tables: a /proc fixture folder read back, the path helpers, the
// rules of ours, orphaned and left alone, and the stopping order.
#include "models/ollama_manager/orphans.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core/logging/log.h"
#include "sidecar_layout.h"

namespace vireth::ollama {
namespace {

const InstallationFolders kFolders{"/x/ollama/models", "/x/ollama/home", "/opt/My Apps/Vireth/Vireth AI"};

ProcessInfo row(std::uint32_t pid, std::optional<std::uint32_t> ppid, std::string comm, std::string command_line = "serve",
                std::vector<std::string> env = {}) {
  return ProcessInfo{pid, ppid, comm, command_line, env, 1};
}

// Writes one /proc/<pid> entry: stat, an exe link, cmdline and environ.
void write_proc_entry(const std::filesystem::path& proc, std::uint32_t pid, std::uint32_t ppid,
                      const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const auto dir = proc / std::to_string(pid);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "stat") << pid << " (" << std::filesystem::path(exe).filename().string().substr(0, 15) << ") S "
                              << ppid << " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 777 0 0";
  std::string cmdline, environ_text;
  for (const auto& a : args) cmdline += a + '\0';
  for (const auto& e : env) environ_text += e + '\0';
  std::ofstream(dir / "cmdline", std::ios::binary) << cmdline;
  std::ofstream(dir / "environ", std::ios::binary) << environ_text;
  std::filesystem::create_symlink(exe, dir / "exe");
}

TEST(ProcessTable, ReadFromAProcFolder) {
  const auto proc = testing::test_home() / "fake-proc";
  std::filesystem::remove_all(proc);
  write_proc_entry(proc, 4242, 1, "/opt/My Apps/Vireth/Vireth AI", {"/opt/My Apps/Vireth/Vireth AI", "serve"},
                   {"OLLAMA_MODELS=/x/ollama/models/", "HOME=/x/ollama/home", "A=b c"});
  write_proc_entry(proc, 17, 1, "/usr/bin/bash", {"bash"}, {"SECRET=1"});
  std::filesystem::create_directories(proc / "self");
  auto table = read_process_table(proc);
  ASSERT_TRUE(table.has_value());
  ASSERT_EQ(table->size(), 2u);
  const auto& server = table->at(4242);
  EXPECT_EQ(server.ppid, 1u);
  EXPECT_EQ(server.comm, "/opt/My Apps/Vireth/Vireth AI");
  EXPECT_EQ(process_name(*server.comm), "vireth ai");
  EXPECT_TRUE(is_server_like(process_name(*server.comm)));
  EXPECT_EQ(server.command_line, "/opt/My Apps/Vireth/Vireth AI serve");
  EXPECT_EQ(server.environment, (std::vector<std::string>{"OLLAMA_MODELS=/x/ollama/models/", "HOME=/x/ollama/home", "A=b c"}));
  EXPECT_EQ(server.start_time, 777u);
  EXPECT_FALSE(table->at(17).environment.has_value());  // details only for server-like names
  EXPECT_EQ(still_same_process(server, proc), Identity::Same);
  auto reused = server;
  reused.start_time = 778;  // the pid now belongs to a later process
  EXPECT_EQ(still_same_process(reused, proc), Identity::Gone);
  std::filesystem::remove(proc / "4242" / "exe");  // the executable cannot be read: /proc cannot tell
  EXPECT_EQ(still_same_process(server, proc), Identity::Unknown);

  auto scan = select_orphans(*table, kFolders, 99);
  ASSERT_EQ(scan.to_stop.size(), 1u);
  EXPECT_EQ(scan.to_stop[0].pid, 4242u);
  EXPECT_FALSE(read_process_table(testing::test_home() / "no-such-proc").has_value());
  EXPECT_EQ(still_same_process(row(5, 1, "/x"), proc), Identity::Gone);
}

TEST(ProcessTable, PathHelpers) {
  EXPECT_FALSE(mentions_path("serve --models /x/ollama/models2", "/x/ollama/models"));
  EXPECT_TRUE(mentions_path("serve /x/ollama/models/blobs", "/x/ollama/models"));
  EXPECT_TRUE(mentions_path("serve /x/ollama/models --flag", "/x/ollama/models"));
  EXPECT_TRUE(mentions_path("serve /x/ollama/models", "/x/ollama/models/"));
  EXPECT_TRUE(mentions_path("serve \"C:\\x\\ollama\\models\"", "C:/x/ollama/models"));
  EXPECT_FALSE(mentions_path("serve /X/ollama/models", "/x/ollama/models"));
  EXPECT_FALSE(mentions_path("anything", ""));
  const auto with_env = row(3, 1, "ollama", "serve", {"OLLAMA_MODELS=\\x\\ollama\\models\\", "HOME=/elsewhere"});
  EXPECT_TRUE(env_var_matches_path(with_env, "OLLAMA_MODELS", "/x/ollama/models"));
  EXPECT_FALSE(env_var_matches_path(with_env, "HOME", "/x/ollama/home"));
  EXPECT_FALSE(env_var_matches_path(with_env, "ollama_models", "/x/ollama/models"));
  EXPECT_EQ(normalize_path_text("C:\\A\\b", true), "c:/a/b");
  EXPECT_TRUE(is_application("vireth.exe"));
  EXPECT_TRUE(is_application("velto"));
  EXPECT_FALSE(is_application("vireth_ollama_tests"));
  EXPECT_TRUE(is_server_like("llama-server"));
  EXPECT_FALSE(is_server_executable("llama-server"));
  EXPECT_TRUE(is_server_executable("vireth ai.exe"));
}

TEST(OrphanScan, OursOrphanedAliveAndUnknown) {
  std::map<std::uint32_t, ProcessInfo> table;
  auto add = [&](ProcessInfo info) { table[info.pid] = info; };
  const std::vector<std::string> our_env = {"OLLAMA_MODELS=/x/ollama/models/"};
  add(row(10, 1, "/usr/local/bin/ollama", "ollama serve", our_env));               // ours, orphaned
  add(row(20, 30, "/usr/local/bin/ollama", "ollama serve", our_env));              // ours, parent is Vireth
  add(row(30, 1, "/opt/vireth/vireth", "vireth"));                                 // the application
  add(row(40, 1, "/other/ollama", "ollama serve", {"OLLAMA_MODELS=/y/models"}));   // another installation
  add(row(50, 1, "/usr/bin/llama-server", "llama-server -m /x/ollama/models/a"));  // ours (command line), orphaned
  add(row(5, 1, "/opt/My Apps/Vireth/Vireth AI", "serve"));                         // ours by its executable
  add(ProcessInfo{60, 1, "/usr/bin/ollama", std::nullopt, std::nullopt, 1});       // unreadable details
  add(row(70, 999, "/usr/bin/ollama", "ollama", our_env));                          // parent missing: unknown
  add(row(80, std::nullopt, "/usr/bin/ollama", "ollama", our_env));                 // ppid unreadable: unknown
  add(row(90, 91, "/usr/bin/ollama", "ollama", our_env));                           // through a shell to pid 1
  add(row(91, 1, "/bin/sh", "sh"));
  add(row(99, 1, "/usr/bin/ollama", "ollama", our_env));                            // our own pid
  add(row(1, 0, "/usr/bin/ollama", "ollama", our_env));
  const auto scan = select_orphans(table, kFolders, 99);
  std::vector<std::uint32_t> pids;
  for (const auto& r : scan.to_stop) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{5, 10, 90, 50}));  // server executables first, then llama
  EXPECT_EQ(scan.left_alone, 3u);
}

}  // namespace
}  // namespace vireth::ollama

namespace vireth::ollama {
namespace {

TEST(OrphanCleanUp, UnreadableTablesAndDetailsAreLeftAloneAndLogged) {
  log::Capture capture;
  auto report = clean_up_orphans_now(kFolders, std::chrono::milliseconds(100), testing::test_home() / "no-such-proc");
  EXPECT_FALSE(report.table_read);
  EXPECT_TRUE(capture.contains(log::Level::debug, kLogTarget,
                               "ollama sidecar: orphan check skipped (the process list could not be read)"));

  // A server-like process whose executable /proc does not show: never signalled, counted as left alone.
  const auto proc = testing::test_home() / "fake-proc-unreadable";
  std::filesystem::remove_all(proc);
  write_proc_entry(proc, 4343, 1, "/usr/bin/ollama", {"ollama", "serve"}, {"OLLAMA_MODELS=/x/ollama/models"});
  std::filesystem::remove(proc / "4343" / "exe");
  capture.clear();
  report = clean_up_orphans_now(kFolders, std::chrono::milliseconds(100), proc);
  EXPECT_TRUE(report.table_read);
  EXPECT_EQ(report.stopped, 0u);
  EXPECT_EQ(report.left_alone, 1u);
  EXPECT_TRUE(capture.contains(log::Level::info, kLogTarget,
                               "ollama sidecar: stopped 0 orphaned AI editor process(es) from an earlier run; 1 left "
                               "alone (details unreadable)"));
}

}  // namespace
}  // namespace vireth::ollama
