// The logging core: level filter, environment override, spdlog sinks and the test capture.
#include "logging/log.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <re2/re2.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "private_files/private_files.h"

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

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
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

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool text_is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    unsigned min = 0, cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; min = 0x80; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; min = 0x800; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; min = 0x10000; cp = c & 0x07; }
    else return false;
    if (text.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Parses the VIRETH_LOG value; an invalid piece makes the whole value invalid (error set).
EnvFilter parse_env(std::string_view value) {
  if (!text_is_utf8(value) || trim(value).empty()) return {};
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
    const auto piece = trim(value.substr(start, end - start));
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
      directive.target = std::string(trim(piece.substr(0, eq)));
      const auto word = trim(piece.substr(eq + 1));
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

struct Sinks {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger;
};

Sinks& sinks() {
  static Sinks instance;
  return instance;
}

std::atomic<Level> setting_level{Level::info};
std::atomic<MessageMask> message_mask{nullptr};

std::shared_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> list) {
  auto logger = std::make_shared<spdlog::logger>("vireth", list.begin(), list.end());
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S]%v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::warn);
  return logger;
}

std::shared_ptr<spdlog::logger> current_logger() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (!s.logger) s.logger = make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  return s.logger;
}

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

int threshold(std::string_view target) {
  const auto& env = env_filter();
  if (!env.valid) return static_cast<int>(setting_level.load(std::memory_order_relaxed));
  for (const auto& d : env.directives) {
    if (d.target.empty() || target.starts_with(d.target)) return d.threshold;
  }
  // No directive names this target: with other directives it is not shown, with none only errors.
  return env.directives.empty() ? static_cast<int>(Level::error) : kOff;
}

bool shown(std::string_view target, Level level) { return static_cast<int>(level) >= threshold(target); }

// Creates the folder 0700 and the file 0600 when missing, so the sink never makes them wider.
std::expected<void, std::string> prepare_log_file(const std::filesystem::path& dir) {
  if (auto made = files::make_private_folder(dir); !made) {
    return std::unexpected(fmt::format("cannot create the log folder: {}", made.error()));
  }
  if (auto touched = files::touch_private_file(dir / std::string(kLogFileName)); !touched) {
    return std::unexpected(fmt::format("cannot open the log file: {}", touched.error()));
  }
  return {};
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
  set_level(options.level);
  std::vector<spdlog::sink_ptr> list;
  if (options.console) list.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  std::expected<void, std::string> result;
  if (options.log_dir) {
    result = prepare_log_file(*options.log_dir);
    if (result) {
      try {
        list.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            (*options.log_dir / std::string(kLogFileName)).string()));
      } catch (const std::exception& e) {
        result = std::unexpected(std::string(e.what()));
      }
    }
  }
  auto logger = make_logger(std::move(list));
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.logger) s.logger->flush();
  s.logger = std::move(logger);
  return result;
}

void set_level(Level level) { setting_level.store(level, std::memory_order_relaxed); }

Level current_level() { return static_cast<Level>(std::min(threshold(""), static_cast<int>(Level::error))); }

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
  return shown(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
  const MessageMask mask = message_mask.load();
  const std::string text = mask ? mask(message) : std::string(message);
  const auto& env = env_filter();
  if (shown(target, level) && (!env.message || re2::RE2::PartialMatch(text, *env.message))) {
    current_logger()->log(to_spdlog(level), "[{}][{}] {}", target, level_name(level), text);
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

void flush() { current_logger()->flush(); }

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
