// Page calls that held the program's main thread, made to the program itself on the loopback page
// host: a long list of custom words (a commit per word: 3,000 words took 34 s), a read or a write
// of a named pipe (it waited for the other end), and the release notes kept for an update (5 s:
// the main thread waited on itself). Each is answered or refused within a second while the main
// thread stays free, and a quit asked for while a long list is still being stored ends the
// program within the quit's deadline. The second is a generous bound measured here, not a speed
// target (a slower build scales it by its factor).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "build_speed.h"
#include "core/history_db/history_db.h"
#include "core/settings/store.h"
#include "learning/dictionary/store.h"
#include "loopback_program.h"
#include "shell/quit/quit.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using JsonValue = testing::LoopbackProgram::Json;

constexpr auto kPrompt = test_fixtures::scaled(1s);
// Distinct words, a long list: half of what fits in a page call's message (a megabyte).
constexpr std::size_t kWords = 40000;

struct Timed {
  std::chrono::milliseconds took;
  std::pair<int, JsonValue> answer;
};

Timed timed(testing::LoopbackProgram& program, const std::string& name, const std::string& body) {
  const auto start = std::chrono::steady_clock::now();
  auto answer = program.invoke_within(test_fixtures::scaled(10s), name, body);
  return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start), std::move(answer)};
}

std::int64_t dictionary_rows(const fs::path& database) {
  auto db = history_db::open_history_db(database);
  if (!db) return -1;
  auto count = dictionary::count_entries(db->get());
  return count ? *count : -1;
}

TEST(PageCallsLoopback, CallsThatHeldTheMainThreadAnswerAtOnceAndAQuitEndsTheProgram) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  testing::LoopbackProgram program(fs::path(::testing::TempDir()) / "plc");
  ASSERT_TRUE(program.start());
  const auto settings_answer = [&] {
    const auto call = timed(program, "get_app_settings", "{}");
    EXPECT_EQ(call.answer.first, 200);
    return call.took;
  };
  EXPECT_LT(settings_answer(), kPrompt) << "the main thread is free at the start";

  // The notes are kept for the relaunch at once.
  const auto notes = timed(program, "remember_update_notes", R"({"version":"9.9.9","notes":"Better words."})");
  EXPECT_EQ(notes.answer, (std::pair{200, JsonValue()}));
  EXPECT_LT(notes.took, kPrompt);
  EXPECT_TRUE(fs::exists(program.data_folder() / "update-relaunch.json"));

  // A named pipe in the data folder is refused before a byte is read or written (its other end
  // never comes), as is a folder for reading.
  const auto pipe = program.data_folder() / "notes.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::string, fs::path> files[] = {{"plugin:fs|read_text_file", pipe},
                                                    {"plugin:fs|write_text_file", pipe},
                                                    {"plugin:fs|read_text_file", program.data_folder() / "recordings"}};
  for (const auto& [command, path] : files) {
    SCOPED_TRACE(command + " " + path.string());
    const auto call = timed(program, command, JsonValue{{"path", path.string()}, {"data", "words"}}.dump());
    EXPECT_EQ(call.answer, (std::pair{400, JsonValue(command + ": " + path.string() + ": not a regular file")}));
    EXPECT_LT(call.took, kPrompt);
  }

  // A long list is answered at once and stored in one transaction away from the main thread,
  // which answers meanwhile.
  const auto database = program.data_folder() / "history.db";
  const auto words = [](const std::string& stem) {
    JsonValue list = JsonValue::array();
    for (std::size_t i = 0; i < kWords; ++i) list.push_back(stem + std::to_string(i));
    const auto body = JsonValue{{"words", list}}.dump();
    EXPECT_LT(body.size(), 1024u * 1024u);
    return body;
  };
  const auto first = timed(program, "update_custom_words", words("Wort"));
  EXPECT_EQ(first.answer, (std::pair{200, JsonValue()}));
  EXPECT_LT(first.took, kPrompt);
  EXPECT_LT(settings_answer(), kPrompt) << "the main thread answers while the words are stored";
  const auto moving = std::chrono::steady_clock::now();
  while (dictionary_rows(database) != static_cast<std::int64_t>(kWords) && std::chrono::steady_clock::now() < moving + 60s)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(dictionary_rows(database), static_cast<std::int64_t>(kWords));
  std::printf("%zu words stored %lld ms after the answer\n", kWords,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - moving).count()));

  // SIGTERM while the next list is being stored: the program ends within the quit's deadline, and
  // nothing is lost: the dictionary holds all of that list, or none of it and the list keeps it for
  // the next start.
  const auto second = timed(program, "update_custom_words", words("Mot"));
  EXPECT_EQ(second.answer, (std::pair{200, JsonValue()}));
  EXPECT_LT(second.took, kPrompt);
  std::printf("the lists of %zu words were answered in %lld and %lld ms\n", kWords, static_cast<long long>(first.took.count()),
              static_cast<long long>(second.took.count()));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(program.vireth.pid(), SIGTERM), 0);
  const auto status = program.vireth.wait_exit(quit::kQuitDeadline + 5s);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(took, quit::kQuitDeadline + 1s);
  const auto rows = dictionary_rows(database);
  settings::SettingsStore store(settings::StoreContext{program.data_folder(), {"en-US"}, 2, nullptr});
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  // (Words already stored may still be listed as well: the next start's move skips them.)
  const auto left = store.get_settings()->custom_words;
  if (rows != static_cast<std::int64_t>(2 * kWords)) {
    EXPECT_EQ(rows, static_cast<std::int64_t>(kWords)) << "a part of a list is never stored";
    EXPECT_EQ(std::ranges::count_if(left, [](const std::string& word) { return word.starts_with("Mot"); }),
              static_cast<std::ptrdiff_t>(kWords))
        << "the list that was not stored is kept";
  }
  std::printf("at the quit: %lld rows in the dictionary, %zu words left in the list\n", static_cast<long long>(rows), left.size());
}

// Whatever holds the main thread, a quit ends the program by its deadline: here a page's file read
// that never returns (the test's preloaded library holds that open for good).
TEST(PageCallsLoopback, AQuitEndsTheProgramByItsDeadlineWhileTheMainThreadIsHeld) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const char* preload = std::getenv("VIRETH_TEST_HELD_OPEN");
  ASSERT_TRUE(preload) << "VIRETH_TEST_HELD_OPEN names the library that holds an open";
  testing::LoopbackProgram program(fs::path(::testing::TempDir()) / "plq");
  ASSERT_TRUE(program.start({"/usr/bin/env", std::string("LD_PRELOAD=") + preload}));
  const auto held = program.data_folder() / "vireth-held-open";
  auto read = std::async(std::launch::async, [&] {
    return program.invoke_within(30s, "plugin:fs|read_text_file", JsonValue{{"path", held.string()}}.dump());
  });
  // The main thread is held once the read has reached it: a call it answers no longer comes back.
  bool answered = true;
  for (int i = 0; i < 10 && answered; ++i) answered = program.invoke_within(test_fixtures::scaled(1s), "get_app_settings", "{}").first != 0;
  ASSERT_FALSE(answered) << "the read did not hold the main thread";

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(program.vireth.pid(), SIGTERM), 0);
  std::string said;
  while (const auto line = program.vireth.line(quit::kQuitDeadline + 5s)) said += *line + "\n";
  const auto status = program.vireth.wait_exit(5s);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(status.has_value()) << "the program did not end; it said:\n" << said;
  EXPECT_EQ(*status, 0);
  EXPECT_LT(took, quit::kQuitDeadline + 1s);
  EXPECT_GE(took, quit::kQuitDeadline - 1s) << "the orderly quit had its time";
  EXPECT_NE(said.find("Exit: the quit has not ended by its deadline; Vireth ends now"), std::string::npos) << said;
  EXPECT_EQ(read.get().first, 0) << "the held call is never answered";
}

}  // namespace
}  // namespace vireth
