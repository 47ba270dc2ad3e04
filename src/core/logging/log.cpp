// The logging core: the console filter, the file filter, the two spdlog outputs and the test
// capture.
#include "core/logging/log.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <re2/re2.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "core/strings/strings.h"

namespace vireth::log {
namespace {

constexpr int kOff = 5;  // a threshold no record reaches

struct Directive {
  std::string target;  // empty: the bare level
  int threshold;       // lowest level shown; kOff shows nothing
};

struct EnvFilter {
  bool valid = false;
  std::vector<Directive> directives;  // longest target first
  std::shared_ptr<const re2::RE2> message;  // after "/": a message must match to be shown
  std::string error;                         // why a set value was rejected
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "off" or one of the five level words, as the lowest level a directive shows.
std::optional<int> parse_threshold(std::string_view word) {
  if (lower_ascii(word) == "off") return kOff;
  if (const auto level = parse_level(word)) return static_cast<int>(*level);
  return std::nullopt;
}

// The compiled message pattern is bounded so a hostile value cannot make every record slow.
constexpr int64_t kPatternMemory = 1 << 20;

EnvFilter rejected(std::string error) {
  EnvFilter filter;
  filter.error = std::move(error);
  return filter;
}

// The length of the well-formed UTF-8 sequence at `i` (no overlong forms, surrogates or values
// past U+10FFFF) and the code point it encodes; length 0 when the bytes there are not one.
struct Utf8Char {
  std::size_t length;
  unsigned code_point;
};
Utf8Char utf8_char_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  unsigned min = 0, cp = 0;
  if (c < 0x80) return {1, c};
  if ((c & 0xE0) == 0xC0) { n = 1; min = 0x80; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 2; min = 0x800; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 3; min = 0x10000; cp = c & 0x07; }
  else return {0, 0};
  if (text.size() - i <= n) return {0, 0};
  for (std::size_t k = 1; k <= n; ++k) {
    const auto d = static_cast<unsigned char>(text[i + k]);
    if ((d & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {n + 1, cp};
}

bool text_is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto length = utf8_char_at(text, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Parses the VIRETH_LOG value; an invalid piece makes the whole value invalid (error set).
EnvFilter parse_env(std::string_view value) {
  if (!text_is_utf8(value) || strings::trim_space_tab_cr_lf(value).empty()) return {};
  EnvFilter filter;
  const auto slash = value.find('/');
  if (slash != std::string_view::npos) {
    const std::string pattern(value.substr(slash + 1));
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kPatternMemory);
    auto compiled = std::make_shared<const re2::RE2>(pattern, options);
    if (!compiled->ok()) return rejected(fmt::format("invalid message pattern: {}", compiled->error()));
    filter.message = std::move(compiled);
    value = value.substr(0, slash);
  }
  std::size_t start = 0;
  while (start <= value.size()) {
    auto end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    const auto piece = strings::trim_space_tab_cr_lf(value.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    Directive directive{};
    if (eq == std::string_view::npos) {
      if (const auto level = parse_threshold(piece)) {
        directive.threshold = *level;
      } else if (piece.find_first_of(" \t") != std::string_view::npos) {
        return rejected(fmt::format("malformed directive '{}'", piece));
      } else {
        directive.target = std::string(piece);  // a target alone shows everything it writes
        directive.threshold = static_cast<int>(Level::trace);
      }
    } else {
      directive.target = std::string(strings::trim_space_tab_cr_lf(piece.substr(0, eq)));
      const auto word = strings::trim_space_tab_cr_lf(piece.substr(eq + 1));
      if (directive.target.empty()) return rejected(fmt::format("malformed directive '{}'", piece));
      const auto level = parse_threshold(word);
      if (!level) return rejected(fmt::format("invalid level '{}' in directive '{}'", word, piece));
      directive.threshold = *level;
    }
    filter.directives.push_back(std::move(directive));
  }
  filter.valid = true;  // with no usable directive only errors are shown
  std::stable_sort(filter.directives.begin(), filter.directives.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

const EnvFilter& env_filter() {
  static const EnvFilter filter = [] {
    const char* value = std::getenv(std::string(kLevelEnvVar).c_str());
    return value ? parse_env(value) : EnvFilter{};
  }();
  return filter;
}

// Writes to standard output or standard error. A failed write counts as written (a closed
// stream never makes logging fail, and a broken pipe raises no signal); only an interrupted
// write is retried. Serialised by the sink's lock.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ConsoleSink(int fd) : fd_(fd) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const char* data = line.data();
    std::size_t left = line.size();
    bool broken_pipe = false;
    while (left > 0) {
      const auto n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_pipe = n < 0 && errno == EPIPE;
        break;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    if (broken_pipe && !sigismember(&previous, SIGPIPE)) {
      // The write queued a SIGPIPE for this thread: take it before the signal is unblocked.
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  void flush_() override {}

 private:
  const int fd_;
};

// Hands each record to the log file and flushes it at once, so a crash loses no line.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileSink(std::unique_ptr<LogFile> file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    file_->append(std::string_view(line.data(), line.size()));
    file_->flush();
  }
  void flush_() override { file_->flush(); }

 private:
  std::unique_ptr<LogFile> file_;
};

std::shared_ptr<spdlog::logger> make_logger(spdlog::sink_ptr sink) {
  auto logger = std::make_shared<spdlog::logger>("vireth", std::move(sink));
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S]%v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::trace);
  return logger;
}

struct Outputs {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> console = make_logger(std::make_shared<ConsoleSink>(STDERR_FILENO));
  std::shared_ptr<spdlog::logger> file;  // none: no log file
};

Outputs& outputs() {
  static Outputs instance;
  return instance;
}

// Read without the lock by enabled(): whether each output exists.
std::atomic<bool> console_on{true};
std::atomic<bool> file_on{false};
// The lowest level the log file takes; kOff takes nothing.
std::atomic<int> file_threshold{static_cast<int>(Level::info)};
std::atomic<MessageMask> message_mask{nullptr};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// The console filter: the variable's directives, or info and above when it is unset or rejected.
int console_threshold(std::string_view target) {
  const auto& env = env_filter();
  if (!env.valid) return static_cast<int>(Level::info);
  for (const auto& d : env.directives) {
    if (d.target.empty() || target.starts_with(d.target)) return d.threshold;
  }
  // No directive names this target: with other directives it is not shown, with none only errors.
  return env.directives.empty() ? static_cast<int>(Level::error) : kOff;
}

bool console_shows(std::string_view target, Level level) {
  return console_on.load(std::memory_order_relaxed) && static_cast<int>(level) >= console_threshold(target);
}

bool noisy_target(std::string_view target) {
  for (const auto noisy : kNoisyFileTargets) {
    if (target.starts_with(noisy) && (target.size() == noisy.size() || target.substr(noisy.size()).starts_with("::")))
      return true;
  }
  return false;
}

bool file_takes(std::string_view target, Level level) {
  if (!file_on.load(std::memory_order_relaxed)) return false;
  if (static_cast<int>(level) < file_threshold.load(std::memory_order_relaxed)) return false;
  return level >= Level::warn || !noisy_target(target);
}

// Every line of an output reads [date][time][target][LEVEL] message: a message of several lines
// becomes one line each, all with the record's prefix, so no line stands without it.
void write_lines(spdlog::logger& out, std::string_view target, Level level, std::string_view text) {
  while (true) {
    const auto end = text.find('\n');
    out.log(to_spdlog(level), "[{}][{}] {}", target, level_name(level), text.substr(0, end));
    if (end == std::string_view::npos || end + 1 == text.size()) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

struct Capture::State {
  Level min_level;
  mutable std::mutex mutex;
  std::vector<Record> records;
};

namespace {

struct Captures {
  std::mutex mutex;
  std::vector<Capture::State*> live;
  std::atomic<int> lowest{5};  // lowest min_level of the live captures; 5 when none
};

Captures& captures() {
  static Captures instance;
  return instance;
}

void refresh_lowest(Captures& c) {
  int lowest = 5;
  for (const auto* s : c.live) lowest = std::min(lowest, static_cast<int>(s->min_level));
  c.lowest.store(lowest, std::memory_order_relaxed);
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [length, cp] = utf8_char_at(text, i);
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) out += fmt::format("\\u{{{:x}}}", cp);
    else out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::optional<Level> parse_level(std::string_view word) {
  const auto lowered = lower_ascii(word);
  static constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (lowered == names[i]) return static_cast<Level>(i);
  }
  return std::nullopt;
}

std::expected<void, std::string> init(const Options& options) {
  set_file_level(options.level);
  std::shared_ptr<spdlog::logger> file;
  std::expected<void, std::string> result;
  if (options.log_dir) {
    auto opened = LogFile::open(*options.log_dir);
    if (opened) file = make_logger(std::make_shared<FileSink>(std::move(*opened)));
    else result = std::unexpected(opened.error());
  }
  auto console = make_logger(std::make_shared<ConsoleSink>(options.console_on_stderr ? STDERR_FILENO : STDOUT_FILENO));
  auto& o = outputs();
  std::lock_guard lock(o.mutex);
  if (o.file) o.file->flush();
  o.console = std::move(console);
  o.file = std::move(file);
  console_on.store(options.console, std::memory_order_relaxed);
  file_on.store(o.file != nullptr, std::memory_order_relaxed);
  return result;
}

void set_file_level(std::optional<Level> level) {
  file_threshold.store(level ? static_cast<int>(*level) : kOff, std::memory_order_relaxed);
}

std::optional<std::string> env_filter_problem() {
  const auto& env = env_filter();
  if (env.error.empty()) return std::nullopt;
  const char* value = std::getenv(std::string(kLevelEnvVar).c_str());
  return fmt::format("{} ignored: '{}' does not parse ({}); console logging falls back to info level", kLevelEnvVar,
                     value ? value : "", env.error);
}

void set_message_mask(MessageMask mask) { message_mask.store(mask); }

bool enabled(std::string_view target, Level level) {
  if (static_cast<int>(level) >= captures().lowest.load(std::memory_order_relaxed)) return true;
  return console_shows(target, level) || file_takes(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  const MessageMask mask = message_mask.load();
  const std::string text = mask ? mask(message) : std::string(message);
  const auto& env = env_filter();
  const bool to_console = console_shows(target, level) && (!env.message || re2::RE2::PartialMatch(text, *env.message));
  const bool to_file = file_takes(target, level);
  if (to_console || to_file) {
    std::shared_ptr<spdlog::logger> console, file;
    {
      auto& o = outputs();
      std::lock_guard lock(o.mutex);
      if (to_console) console = o.console;
      if (to_file) file = o.file;
    }
    if (console) write_lines(*console, target, level, text);
    if (file) write_lines(*file, target, level, text);
  }
  auto& c = captures();
  if (static_cast<int>(level) < c.lowest.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(c.mutex);
  for (auto* state : c.live) {
    if (level < state->min_level) continue;
    std::lock_guard inner(state->mutex);
    state->records.push_back(Record{level, std::string(target), text});
  }
}

void flush() {
  std::shared_ptr<spdlog::logger> file;
  {
    auto& o = outputs();
    std::lock_guard lock(o.mutex);
    file = o.file;
  }
  if (file) file->flush();
}

Capture::Capture(Level min_level) : state_(new State{min_level, {}, {}}) {
  auto& c = captures();
  std::lock_guard lock(c.mutex);
  c.live.push_back(state_);
  refresh_lowest(c);
}

Capture::~Capture() {
  {
    auto& c = captures();
    std::lock_guard lock(c.mutex);
    std::erase(c.live, state_);
    refresh_lowest(c);
  }
  delete state_;
}

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<Record> Capture::records(std::string_view target) const {
  std::vector<Record> out;
  for (auto& r : records()) {
    if (r.target == target) out.push_back(std::move(r));
  }
  return out;
}

bool Capture::contains(Level level, std::string_view target, std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(), [&](const Record& r) {
    return r.level == level && r.target == target && r.message == message;
  });
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace vireth::log
