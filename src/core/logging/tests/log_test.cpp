// Tests of the logging core: level words, the two outputs' filters, the capture, the log file
// and the console streams.
#include "core/logging/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace vireth::log {
namespace {

constexpr std::string_view kTarget = "vireth_app_lib::settings";

TEST(LogLevel, WordsReadInAnyCaseAndPrintUpperCase) {
  const struct {
    std::string_view word;
    std::optional<Level> level;
  } cases[] = {{"trace", Level::trace}, {"DEBUG", Level::debug}, {"Info", Level::info},
               {"wArN", Level::warn},   {"error", Level::error}, {"warning", std::nullopt},
               {"", std::nullopt},      {" info", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_level(c.word), c.level) << c.word;
  EXPECT_EQ(level_name(Level::warn), "WARN");
  EXPECT_EQ(level_name(Level::trace), "TRACE");
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path fresh_log_dir(std::string_view name) {
  const auto dir = std::filesystem::path(std::getenv("HOME")) / std::string(name) / "logs";
  std::filesystem::remove_all(dir.parent_path());
  return dir;
}

TEST(LogFilter, TheConsoleShowsInfoAndAboveWhateverTheFileLevel) {
  ASSERT_TRUE(init({.console = true, .log_dir = std::nullopt, .level = Level::error}).has_value());
  EXPECT_TRUE(enabled(kTarget, Level::info));
  EXPECT_TRUE(enabled("other_crate", Level::warn));
  EXPECT_FALSE(enabled(kTarget, Level::debug));
  set_file_level(Level::trace);  // no log file: nothing more is shown
  EXPECT_FALSE(enabled(kTarget, Level::debug));
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
  EXPECT_FALSE(enabled(kTarget, Level::error));
}

TEST(LogFilter, TheFileLevelAndTheNoisyTargetsDecideTheLogFile) {
  const auto dir = fresh_log_dir("log-levels");
  ASSERT_TRUE(init({.console = false, .log_dir = dir, .level = Level::info}).has_value());
  const struct {
    std::optional<Level> file_level;
    std::string_view target;
    Level level;
    bool written;
  } cases[] = {
      {Level::info, kTarget, Level::info, true},
      {Level::info, kTarget, Level::debug, false},
      {Level::debug, kTarget, Level::debug, true},
      {Level::trace, kTarget, Level::trace, true},
      {std::nullopt, kTarget, Level::error, false},  // off
      {Level::trace, "onnx_speech", Level::info, false},
      {Level::trace, "onnx_speech::onnx::parakeet", Level::info, false},
      {Level::trace, "onnx_speech::onnx::parakeet", Level::warn, true},
      {Level::trace, "onnx_speechless", Level::info, true},  // not a sub-path
      {Level::trace, "vireth_platform::keyboard", Level::debug, false},
      {Level::trace, "vireth_platform::keyboard", Level::error, true},
      {Level::warn, "vireth_platform::keyboard::x11", Level::info, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    set_file_level(c.file_level);
    const std::string message = fmt::format("record {}", n++);
    EXPECT_EQ(enabled(c.target, c.level), c.written) << message;
    VIRETH_LOG(c.level, c.target, "{}", message);
    flush();
    const auto text = read_text(dir / "vireth.log");
    EXPECT_EQ(text.find(fmt::format("[{}][{}] {}\n", c.target, level_name(c.level), message)) != std::string::npos, c.written)
        << message << "\n" << text;
  }
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

// Runs `body` with the file descriptor `fd` replaced by `with` (-1: closed), then puts it back.
template <typename Body>
void with_fd(int fd, int with, Body body) {
  const int saved = ::dup(fd);
  ASSERT_GE(saved, 0);
  if (with >= 0) ::dup2(with, fd);
  else ::close(fd);
  body();
  ::dup2(saved, fd);
  ::close(saved);
}

TEST(LogConsole, StandardOutputNormallyStandardErrorWhenHeadless) {
  const auto dir = std::filesystem::path(std::getenv("HOME"));
  for (const bool on_stderr : {false, true}) {
    const auto out_path = dir / "console-out.txt", err_path = dir / "console-err.txt";
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    with_fd(STDOUT_FILENO, out, [&] {
      with_fd(STDERR_FILENO, err, [&] {
        ASSERT_TRUE(init({.console = true, .log_dir = std::nullopt, .level = Level::info, .console_on_stderr = on_stderr}));
        VIRETH_INFO(kTarget, "to the console");
        ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}));
      });
    });
    ::close(out);
    ::close(err);
    const std::string line = "[vireth_app_lib::settings][INFO] to the console\n";
    EXPECT_EQ(read_text(on_stderr ? err_path : out_path).ends_with(line), true) << on_stderr;
    EXPECT_EQ(read_text(on_stderr ? out_path : err_path), "") << on_stderr;
  }
}

// The recorder's device line is one record of four lines: each line on the console and in the
// file carries the prefix, and the capture keeps the message whole.
TEST(LogConsole, EveryLineOfAMessageOfSeveralLinesCarriesThePrefix) {
  const auto dir = fresh_log_dir("log-lines");
  const auto out_path = std::filesystem::path(std::getenv("HOME")) / "console-lines.txt";
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Capture capture;
  with_fd(STDOUT_FILENO, out, [&] {
    ASSERT_TRUE(init({.console = true, .log_dir = dir, .level = Level::info}));
    VIRETH_INFO(kTarget, "Using device: {}\nSample rate: {}\nChannels: {}\nFormat: {}", "Desk", 48000, 1, "I16");
    VIRETH_INFO(kTarget, "ends with a line break\n");
    flush();
    ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}));
  });
  ::close(out);
  const std::string prefix = "[vireth_app_lib::settings][INFO] ";
  for (const auto& text : {read_text(out_path), read_text(dir / "vireth.log")}) {
    std::vector<std::string> read;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) read.push_back(line);
    ASSERT_EQ(read.size(), 5u) << text;
    const std::regex stamp(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vireth_app_lib::settings\]\[INFO\] .+)");
    for (const auto& line : read) EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    EXPECT_TRUE(read[1].ends_with(prefix + "Sample rate: 48000")) << text;
    EXPECT_TRUE(read[3].ends_with(prefix + "Format: I16")) << text;
    EXPECT_TRUE(read[4].ends_with(prefix + "ends with a line break")) << text;
  }
  EXPECT_TRUE(capture.contains(Level::info, kTarget, "Using device: Desk\nSample rate: 48000\nChannels: 1\nFormat: I16"));
}

TEST(LogConsole, AClosedStreamOrABrokenPipeNeverStopsLogging) {
  with_fd(STDOUT_FILENO, -1, [] {
    ASSERT_TRUE(init({.console = true, .log_dir = std::nullopt, .level = Level::info}));
    VIRETH_ERROR(kTarget, "into a closed stream");
  });
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  with_fd(STDOUT_FILENO, pipe_fds[1], [] {
    VIRETH_ERROR(kTarget, "into a pipe nobody reads");  // SIGPIPE would end the test program
    VIRETH_ERROR(kTarget, "and again");
  });
  ::close(pipe_fds[1]);
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}));
  Capture capture;
  VIRETH_INFO(kTarget, "still logging");
  EXPECT_TRUE(capture.contains(Level::info, kTarget, "still logging"));
}

TEST(LogCapture, SeesRecordsBelowTheFilterAndOnlyDuringItsLifetime) {
  set_file_level(Level::error);
  VIRETH_DEBUG(kTarget, "before {}", 1);
  {
    Capture capture;
    VIRETH_DEBUG(kTarget, "Adding missing binding: {}", "pause");
    VIRETH_WARN("vireth_app_lib::other", "x={}", 2);
    EXPECT_TRUE(capture.contains(Level::debug, kTarget, "Adding missing binding: pause"));
    EXPECT_FALSE(capture.contains(Level::info, kTarget, "Adding missing binding: pause"));
    EXPECT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records(kTarget).size(), 1u);
    {
      Capture inner(Level::warn);
      VIRETH_DEBUG(kTarget, "hidden from inner");
      VIRETH_ERROR(kTarget, "seen by both");
      EXPECT_EQ(inner.records(), (std::vector<Record>{{Level::error, std::string(kTarget), "seen by both"}}));
    }
    EXPECT_EQ(capture.records().size(), 4u);
  }
  EXPECT_FALSE(enabled(kTarget, Level::debug));
  set_file_level(Level::info);
}

std::string mask_for_test(std::string_view text) {
  const auto pos = text.find("/home/me");
  if (pos == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, pos)) + "~" + std::string(text.substr(pos + 8));
}

TEST(LogMask, AppliesToEveryMessage) {
  set_message_mask(&mask_for_test);
  Capture capture;
  VIRETH_INFO(kTarget, "opened {}", "/home/me/x");
  set_message_mask(nullptr);
  EXPECT_TRUE(capture.contains(Level::info, kTarget, "opened ~/x"));
}

TEST(LogEscape, AnOutsideValueStaysInsideItsLine) {
  const struct {
    std::string value;
    std::string logged;
  } cases[] = {
      {"vireth:open?x=1", "vireth:open?x=1"},
      {"\xC3\xBCn\xC3\xAF \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC3\xBCn\xC3\xAF \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"a\nFAKE LOG LINE [ERROR]", "a\\nFAKE LOG LINE [ERROR]"},
      {"a\r\n\tb", "a\\r\\n\\tb"},
      {"\x1B[31mred", "\\u{1b}[31mred"},
      {std::string("a\0b", 3), "a\\u{0}b"},
      {"\x7F", "\\u{7f}"},
      {"\xC2\x85next", "\\u{85}next"},          // NEL, a line end to some readers
      {"\xC2\x9B" "31m", "\\u{9b}31m"},         // CSI
      {"\xC2\xA0", "\xC2\xA0"},                 // no-break space: printable
      {"\xFF" "a", "\\xffa"},                   // not UTF-8
      {"a\xC3", "a\\xc3"},                      // cut sequence
      {"\xC0\x8A", "\\xc0\\x8a"},               // overlong line feed
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},      // surrogate
      {"\\n", "\\n"},                           // a backslash is text
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.value), c.logged) << c.logged;
}

TEST(LogFileSink, WritesStampedLinesToAPrivateFile) {
  const auto dir = fresh_log_dir("log-sink");
  ASSERT_TRUE(init({.console = false, .log_dir = dir, .level = Level::info}).has_value());
  VIRETH_INFO(kTarget, "hello {}", "file");
  VIRETH_DEBUG(kTarget, "filtered out");
  flush();
  const auto text = read_text(dir / "vireth.log");
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vireth_app_lib::settings\]\[INFO\] hello file\n)")))
      << text;
  struct stat st{};
  ASSERT_EQ(::stat((dir / "vireth.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

TEST(LogFileSink, ReportsAFolderThatCannotBeMade) {
  const auto blocker = std::filesystem::path(std::getenv("HOME")) / "log-blocker";
  std::ofstream(blocker) << "file";
  const auto result = init({.console = false, .log_dir = blocker / "logs", .level = Level::info});
  EXPECT_FALSE(result.has_value());
  ASSERT_TRUE(init({.console = false, .log_dir = std::nullopt, .level = Level::info}).has_value());
}

}  // namespace
}  // namespace vireth::log
