// Loading the voice model and its style tables into the process-wide slot.
#include "audio/voice/natural/onnx/voice_model.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/voice/files/voice_files.h"
#include "audio/voice/natural/dequant/dequant.h"
#include "core/logging/log.h"
#include "core/machine_facts/machine_facts.h"

namespace vireth::voice {

void log_voice_warning(std::string_view text) { VIRETH_WARN(kNaturalLogTarget, "Voice: {}", text); }

VoiceSessionConfig standard_session_config(std::uint32_t logical_cpus, std::optional<std::uint64_t> memory_bytes) {
  const std::uint32_t n = logical_cpus == 0 ? 2 : logical_cpus;
  VoiceSessionConfig config;
  config.threads = n > 4 ? std::min<std::uint32_t>(n, 8) : std::max<std::uint32_t>(n - 1, 1);
  config.optimization_level = 3;
  config.memory_pattern = true;
  config.prepacking = true;
  (void)memory_bytes;
  config.float_convolutions = false;
  return config;
}

VoiceSessionConfig standard_session_config(const machine_facts::ComputerFacts& facts) {
  return standard_session_config(facts.online_processors(), facts.memory_bytes());
}

namespace {
// The slot is never destroyed: a synthesis thread still running while the process exits keeps
// using the loaded voice, so it must not be freed under it by the static destructors.
union ProcessVoiceSlot {
  constexpr ProcessVoiceSlot() : slot() {}
  ~ProcessVoiceSlot() {}
  NaturalVoiceSlot slot;
};
constinit ProcessVoiceSlot process_voice_slot;
}  // namespace

constinit NaturalVoiceSlot& NATURAL_VOICE = process_voice_slot.slot;

std::expected<VoiceSlotGuard, NaturalVoiceSlot::Poisoned> NaturalVoiceSlot::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_) return std::unexpected(Poisoned{});
  return VoiceSlotGuard(*this, std::move(lock));
}

std::optional<VoiceSlotGuard> NaturalVoiceSlot::try_lock() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || poisoned_) return std::nullopt;
  return VoiceSlotGuard(*this, std::move(lock));
}

VoiceSlotGuard::VoiceSlotGuard(NaturalVoiceSlot& slot, std::unique_lock<std::mutex> lock)
    : slot_(&slot), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

VoiceSlotGuard::~VoiceSlotGuard() {
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) slot_->poisoned_ = true;
}

namespace {

// The description of each error kind a file read can end with.
struct ErrorKind {
  int code;
  std::string_view description;
};
constexpr ErrorKind kErrorKinds[] = {
    {ENOENT, "entity not found"},
    {EACCES, "permission denied"},
    {EPERM, "permission denied"},
    {EEXIST, "entity already exists"},
    {EINTR, "operation interrupted"},
    {EINVAL, "invalid input parameter"},
    {EISDIR, "is a directory"},
    {ENOTDIR, "not a directory"},
    {ENOMEM, "out of memory"},
    {ENOSPC, "no storage space"},
    {EROFS, "read-only filesystem or storage medium"},
    {EFBIG, "file too large"},
    {ETIMEDOUT, "timed out"},
    {ENAMETOOLONG, "invalid filename"},
    {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
    {EAGAIN, "operation would block"},
    {EBUSY, "resource busy"},
    {EIO, "uncategorized error"},
};

// The whole content of a file, or the error that stopped the read.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file(const std::filesystem::path& path) {
  const auto failure = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure();
  std::vector<std::uint8_t> bytes;
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      const auto error = failure();
      ::close(fd);
      return error;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

vonnx::OptimizationLevel optimization(std::uint8_t level) {
  switch (std::min<std::uint8_t>(level, 3)) {
    case 0: return vonnx::OptimizationLevel::None;
    case 1: return vonnx::OptimizationLevel::Basic;
    case 2: return vonnx::OptimizationLevel::Extended;
    default: return vonnx::OptimizationLevel::Layout;
  }
}

vonnx::Result<vonnx::Session> create_session(const std::filesystem::path& model, const VoiceSessionConfig& config) {
  vonnx::SessionOptions options;
  options.optimization = optimization(config.optimization_level);
  options.intra_op_threads = static_cast<int>(std::max<std::uint32_t>(config.threads, 1));
  options.inter_op_threads = 1;
  options.enable_memory_pattern = config.memory_pattern;
  options.config_entries[std::string(vonnx::kDisablePrepackingKey)] = config.prepacking ? "0" : "1";
  if (!config.float_convolutions) return vonnx::Session::from_file(model, options);
  const auto bytes = read_file(model);
  if (!bytes) return std::unexpected(read_model_error(bytes.error()));
  const auto as_span = [](const std::vector<std::uint8_t>& b) { return std::as_bytes(std::span(b)); };
  const auto converted = dequantize_voice_model(*bytes);
  if (!converted || converted->converted == 0) return vonnx::Session::from_bytes(as_span(*bytes), options);
  return vonnx::Session::from_bytes(as_span(converted->bytes), options);
}

struct OpenedVoice {
  vonnx::Session session;
  std::vector<VoiceStyle> styles;
  std::optional<std::string> style_problem;  // what is wrong with the first style file left out
};

// The voices whose style files are good, in NATURAL_VOICES order, into `voice`: a file that is no
// table of whole rows, or holds a value that is not a finite number (the model would speak
// silence or noise with it), is left out and said in `style_problem`.
void load_styles(const std::filesystem::path& folder, OpenedVoice& voice) {
  for (const NaturalVoice& natural : NATURAL_VOICES) {
    const auto bytes = read_file(folder / (std::string(natural.name) + ".bin"));
    const auto left_out = [&](std::string why) {
      if (!voice.style_problem) voice.style_problem = std::move(why);
    };
    if (!bytes || bytes->empty() || bytes->size() % (kStyleWidth * 4) != 0) {
      left_out(fmt::format("{}.bin is no style table of {}-value rows", natural.name, kStyleWidth));
      continue;
    }
    VoiceStyle style{natural.name, std::vector<float>(bytes->size() / 4)};
    for (std::size_t i = 0; i < style.table.size(); ++i) {
      const std::uint8_t* p = bytes->data() + 4 * i;
      const std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
      style.table[i] = std::bit_cast<float>(bits);
    }
    const auto bad = std::ranges::find_if(style.table, [](float v) { return !std::isfinite(v); });
    if (bad != style.table.end()) {
      left_out(fmt::format("{}.bin holds a value that is not a finite number ({}) at value {}", natural.name, *bad,
                           bad - style.table.begin()));
      continue;
    }
    voice.styles.push_back(std::move(style));
  }
}

// The model's session and the good style tables; the loader's warning text when the session
// cannot be made.
std::expected<OpenedVoice, std::string> open_voice(const std::filesystem::path& folder,
                                                   const VoiceSessionConfig& config) {
  auto session = create_session(folder / kVoiceModelFile, config);
  if (!session) return std::unexpected("model load: " + session.error().message);
  OpenedVoice voice{std::move(*session), {}, std::nullopt};
  load_styles(folder, voice);
  return voice;
}

// The checked files' sizes and times, with the folder: the key of a kept answer.
std::string files_stamp(const std::filesystem::path& folder) {
  std::string stamp = folder.string();
  for (const VoiceFile& file : VOICE_FILES) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(folder / file.name, error);
    const auto size = std::filesystem::file_size(folder / file.name, error);
    stamp += fmt::format("|{}:{}", size, time.time_since_epoch().count());
  }
  return stamp;
}

std::optional<std::string> loaded_voice_problem(const std::filesystem::path& folder) {
  VoiceSessionConfig light;  // the same checks at the least cost: one thread, no rewrites
  light.optimization_level = 0;
  light.memory_pattern = false;
  light.prepacking = false;
  const auto opened = open_voice(folder, light);
  if (!opened) return opened.error();
  return opened->style_problem;
}

}  // namespace

std::optional<std::string> natural_voice_problem(const std::optional<std::filesystem::path>& folder) {
  if (auto problem = voice_files_problem(folder)) return problem;
  static std::mutex kept_mutex;
  static std::optional<std::pair<std::string, std::optional<std::string>>> kept;  // guarded by kept_mutex
  const std::string stamp = files_stamp(*folder);
  std::lock_guard lock(kept_mutex);
  if (!kept || kept->first != stamp) kept.emplace(stamp, loaded_voice_problem(*folder));
  return kept->second;
}

vonnx::Error read_model_error(std::error_code error) {
  std::string_view description = "uncategorized error";
  for (const ErrorKind& kind : kErrorKinds)
    if (kind.code == error.value()) {
      description = kind.description;
      break;
    }
  return vonnx::Error{"read model: " + std::string(description)};
}

std::optional<std::string_view> load_natural_voice(VoiceSlotGuard& held, const std::filesystem::path& folder,
                                                   VoiceSessionConfig config) {
  if (held.voice()) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  auto opened = open_voice(folder, config);
  if (!opened) {
    log_voice_warning(opened.error());
    return "load";
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  VIRETH_INFO(kNaturalLogTarget, "Voice: loaded in {} ms ({} threads, float convolutions {})", ms.count(),
              config.threads, config.float_convolutions ? "on" : "off");
  unload_natural_voice(held);
  held.voice().emplace(
      LoadedVoice{std::move(opened->session), std::move(opened->styles), std::chrono::steady_clock::now()});
  return std::nullopt;
}

void unload_natural_voice(VoiceSlotGuard& held) { held.voice().reset(); }

std::optional<std::size_t> find_voice_index(std::span<const VoiceStyle> styles, std::string_view name) {
  for (std::size_t i = 0; i < styles.size(); ++i)
    if (styles[i].name == name) return i;
  return std::nullopt;
}

}  // namespace vireth::voice
