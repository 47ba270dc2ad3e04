// The learn self-test runner (see runner.h).
#include "startup/learn_selftest/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "learning/dictionary/dictionary.h"
#include "learning/dictionary/words.h"
#include "learning/learn/field_watch.h"
#include "startup/learn_selftest/askpage.h"
#include "startup/learn_selftest/lists_front.h"
#include "startup/learn_selftest/phrase_suite.h"
#include "startup/learn_selftest/phrase_sets.h"
#include "startup/learn_selftest/positioned.h"
#include "startup/learn_selftest/readstop.h"
#include "startup/learn_selftest/selection.h"
#include "startup/learn_selftest/shortcuts.h"
#include "startup/learn_selftest/targets.h"
#include "text/utf8_chars.h"
#include "textops/hands_off.h"
#include "transcription/name_check/piece_check.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;

constexpr auto kFrontPause = std::chrono::seconds(5);
constexpr std::size_t kItem1Checks = 9;

// The whole line in one write, so that a log line written meanwhile never falls inside it.
void write_line(std::string line) {
  line += '\n';
  std::fflush(stdout);
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t wrote = ::write(STDOUT_FILENO, line.data() + at, line.size() - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    at += static_cast<std::size_t>(wrote);
  }
}

// Step 1 of a run: the keyboard simulator for a selection with a word that needs keys, hands off
// for one without.
void decide_hands_off(const SelftestHost& host, const std::vector<std::string>& words) {
  for (const auto& word : words) {
    if (is_hands_off_word(word)) continue;
    (void)host.create_keyboard();  // without it the tests that need keys report their own lines
    return;
  }
  textops::set_hands_off();
}

std::size_t dictionary_matches() {
  struct Entry {
    std::optional<std::string> heard;
    std::string written;
  };
  const std::vector<Entry> wanted = {{"Davenny", "Daveni"}, {"Ross Qua", "Rosqua"}, {std::nullopt, "Tamsorn"}};
  std::vector<dictionary::DictionaryEntry> entries;
  std::int64_t id = 0;
  for (const auto& e : wanted) {
    ++id;
    const auto valid = dictionary::validate_entry(e.heard, e.written, false);
    const auto* entry = std::get_if<dictionary::ValidEntry>(&valid);
    if (!entry) continue;
    entries.insert(entries.begin(), dictionary::DictionaryEntry{.id = id, .wrong = entry->heard, .right = entry->written});
  }
  const auto index = dictionary::build_dictionary_index(entries, {});
  const auto options = dictionary::build_match_options("en", {});
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Send it to Davenny.", "Send it to Daveni."},     {"Is it Davenny?", "Is it Daveni?"},
      {"Thanks, Davenny!", "Thanks, Daveni!"},           {"Ask Davenny, then go.", "Ask Daveni, then go."},
      {"He said \"Davenny.\"", "He said \"Daveni.\""},   {"Lunch with Ross Qua.", "Lunch with Rosqua."},
      {"Please call Tamsoren.", "Please call Tamsorn."}, {"(Tamsoren) called", "(Tamsorn) called"},
  };
  std::size_t kept = 0;
  for (const auto& [input, expected] : cases)
    if (dictionary::apply_dictionary(index, input, options, false).text == expected) ++kept;
  return kept;
}

bool name_recheck_matches() {
  constexpr std::string_view kText = "Lunch is with \"Rosca.\" now";
  std::vector<name_check::TimedKeyRef> joined;
  std::vector<std::string> keys;
  for (const auto word : dictionary::split_words(kText)) {
    keys.push_back(text::lowercase_full(word));
    joined.push_back({static_cast<std::int64_t>(joined.size()), keys.back()});
  }
  if (joined.size() < 4) return false;
  name_check::NameFix fix{.words = {joined[3]}, .heard_words = {"Rosca"}, .text = "Rosqua", .margin = 1.0F};
  return name_check::name_check_text(kText, joined, std::span(&fix, 1)).first == "Lunch is with \"Rosqua.\" now";
}

// The learn target of a word that names no test.
void run_learn_target(const SelftestHost& host, const std::string& word, const fs::path& folder) {
  const TargetWord target = parse_target_word(word);
  if (target.front) {
    selftest_log("front: starting in 5 s");
    host.clock->sleep_for(kFrontPause);
  } else if (!open_learn_target(host, word, folder)) {
    selftest_log(fmt::format("{} open=failed", target.name));
    return;
  }
  const std::string before = docs_support_label(host);
  auto snapshot = capture_focus_snapshot(host.platform->desktop());
  if (!snapshot) {
    selftest_log(fmt::format("{} not_run=10 (no app in front)", target.name));
    return;
  }
  if (target.pid && *target.pid != snapshot->pid) {
    selftest_log(fmt::format("{} not_run=10 (another app in front)", target.name));
    return;
  }
  const bool quick = std::getenv("VIRETH_LEARN_SELFTEST_QUICK") != nullptr;
  const auto notified = learn::field_watch_notifications();
  const auto o = run_learn_phrase_sets(host, *snapshot, target.chat, quick);
  const auto events = learn::field_watch_notifications() - notified;
  const std::string after = before == "-" ? before : docs_support_label(host);
  const auto run = o.total - o.not_run;
  selftest_log(fmt::format("{} not_run={} found={}/{} right={}/{} wrong_learns={} spaced={}/{} cases={} events={} "
                           "docs_support={}->{} got_it_without_edit={}",
                           target.name, o.not_run, o.found, run, o.right, run, o.wrong_learns, o.spaced, o.spaced_total,
                           o.cases, events, before, after, o.got_it_without_edit));
}

// A test word's test: the runner's own words here, the tests of later modules as the shell brings
// them; a test not built yet says so.
void run_test_word(const SelftestHost& host, const std::string& word, const fs::path& folder) {
  if (word == "shortcuts") return run_shortcuts_test(host);
  if (word == "talkstart") return run_talk_start_test(host);
  if (word == "commands" || word == "commands-plain" || word == "commands-word" || word == "commands-wordpad")
    return run_dictation_phrase_suite(host, folder, word);
  if (word == "lists-front") return run_lists_front_test(host);
  if (word == "readstop") return run_read_aloud_stop_test(host);
  if (word == "askpage") return run_ask_page_selftest(host);
  if (const auto entry = host.tests.find(word); entry != host.tests.end() && entry->second) return entry->second(host);
  if (word.starts_with("docsreal")) return run_positioned_learn_test(host, word);
  selftest_log(fmt::format("{} not_run=all (not built yet)", word));
}

bool usable_folder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

void run_learn_selftest(const SelftestHost& host, std::string_view selection) {
  const auto words = selection_words(selection);
  decide_hands_off(host, words);
  const fs::path folder = working_folder();
  (void)make_working_folder(folder);
  selftest_log(item1_check());
  for (const auto& word : words) {
    if (is_test_word(word)) run_test_word(host, word, folder);
    else run_learn_target(host, word, folder);
  }
}

void selftest_log(std::string_view line) {
  write_line(std::string(line));
  VIRETH_INFO(kLogTarget, "Learn self-test: {}", line);
}

std::string item1_check() {
  const std::size_t kept = dictionary_matches() + (name_recheck_matches() ? 1 : 0);
  return fmt::format("item1 kept={}/{}", kept, kItem1Checks);
}

fs::path working_folder() {
  std::error_code ec;
  auto temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / "vireth-selftest";
}

bool make_working_folder(const fs::path& folder) {
  if (!files::make_private_folder(folder)) return false;
  return usable_folder(folder);
}

bool write_fixture(const fs::path& folder, std::string_view name, std::string_view bytes) {
  if (!usable_folder(folder)) return false;
  return files::write_private_file(folder / name, bytes).has_value();
}

fs::path scratch_folder() {
  const char* scratch = std::getenv(kScratchEnv);
  return scratch && *scratch ? fs::path(scratch) : working_folder();
}

ResultFile open_appending(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) ::close(fd);
  return ResultFile(file);
}

ResultFile open_result_file() {
  if (auto set = open_result_file_if_set(); set || std::getenv(kResultFileEnv)) return set;
  const char* scratch = std::getenv(kScratchEnv);
  const fs::path folder = scratch_folder();
  if (!(scratch && *scratch) && !usable_folder(folder)) return nullptr;
  return open_appending(folder / fmt::format("ask60-{}.jsonl", ::getpid()));
}

ResultFile open_result_file_if_set() {
  const char* path = std::getenv(kResultFileEnv);
  if (!path) return nullptr;
  return open_appending(path);
}

}  // namespace vireth::learn_selftest
