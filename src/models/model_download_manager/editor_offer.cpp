// Gathering the AI editor offer: speeds, bytes to download, the system check, memory, free space.
#include "models/model_download_manager/editor_offer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/machine_facts/os_version.h"
#include "core/strings/strings.h"
#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/progress.h"

extern char** environ;

namespace vireth::model_download {
namespace fs = std::filesystem;
namespace {

std::uint64_t round_half_away(double v) { return static_cast<std::uint64_t>(std::llround(v)); }

// Runs /bin/df -k <path> (argument vector, no shell) and returns its standard output.
std::optional<std::string> run_df(const fs::path& path) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "/bin/df", flag = "-k", where = path.string();
  char* argv[] = {program.data(), flag.data(), where.data(), nullptr};
  pid_t pid = 0;
  // The child gets no other descriptor of ours: one that another thread has open for a moment
  // (a launch's report pipe, a socket) would otherwise stay open in it for its whole life.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

nlohmann::ordered_json to_json(const AiEditorOffer& offer) {
  using J = nlohmann::ordered_json;
  auto opt = [](const auto& v) { return v ? J(*v) : J(nullptr); };
  J j;
  j["os_supported"] = offer.os_supported;
  j["light_tier"] = offer.light_tier;
  j["speech_speed"] = opt(offer.speech_speed);
  j["predicted_slow"] = opt(offer.predicted_slow);
  j["download_speed_bps"] = opt(offer.download_speed_bps);
  j["editor_bytes_to_download"] = offer.editor_bytes_to_download;
  J check = machine_facts::write_value(offer.check, wire::FloatForm::page);
  if (check["facts"].is_object()) check["facts"].erase("free_bytes");  // kept for the low-space rule only
  j["check"] = std::move(check);
  return j;
}

bool predicted_too_slow(double speed) { return std::isfinite(speed) && speed > 0 && 300.0 / speed > 60.0; }

std::optional<std::string> system_text(std::string_view name, std::string_view version) {
  version = strings::trim_space_tab_cr_lf(version);
  const auto dot = version.find('.');
  const auto first = version.substr(0, dot);
  if (first.empty() || !std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::string out = std::string(name) + " " + std::string(first);
  if (dot != std::string_view::npos) {
    const auto rest = version.substr(dot + 1);
    const auto second = rest.substr(0, rest.find('.'));
    if (!second.empty()) out += "." + std::string(second);
  }
  return out;
}

machine_facts::MachineCheck machine_check(const OfferFacts& f) {
  machine_facts::MachineFacts facts;
  facts.processor = f.processor;
  facts.cores = f.cores;
  if (f.memory_bytes) facts.memory_gb = round_half_away(static_cast<double>(*f.memory_bytes) / static_cast<double>(1ull << 30));
  if (f.os_version) facts.system = system_text(f.system_name, *f.os_version);
  if (f.free_bytes) {
    facts.free_gb = round_half_away(static_cast<double>(*f.free_bytes) / 1e9);
    facts.free_bytes = f.free_bytes;
  }
  const bool light = f.memory_bytes && *f.memory_bytes < kLightTierBelow;
  machine_facts::MachineCheck check;
  check.facts = facts;
  using V = machine_facts::CheckVerdict;
  if (!f.os_supported && facts.system) {
    check.verdict = V::SystemTooOld;
    check.low_space = false;
    return check;
  }
  if (!f.processor || !f.cores || !f.memory_bytes || !facts.system || !f.free_bytes || light) {
    check.verdict = light ? V::NeedsMemory : V::Missing;
  } else {
    check.verdict = f.predicted_slow.value_or(false) ? V::Slow : V::Clear;
  }
  check.low_space = f.os_supported && !light && f.free_bytes && *f.free_bytes < kLowSpaceBelow;
  return check;
}

std::optional<double> find_measured_speed(const settings::AppSettings& settings, std::string_view fingerprint) {
  for (auto it = settings.measured_speeds.rbegin(); it != settings.measured_speeds.rend(); ++it) {
    if (it->model_id != settings.selected_model || !it->fingerprint || *it->fingerprint != fingerprint) continue;
    std::vector<double> samples;
    for (double s : it->offline_samples) {
      if (std::isfinite(s) && s > 0) samples.push_back(s);
    }
    if (samples.empty()) return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> free_space_at(fs::path path) {
  for (;;) {
    std::error_code ec;
    if (fs::exists(fs::status(path, ec))) break;
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    path = path.parent_path();
  }
  const auto text = run_df(path);
  if (!text) return std::nullopt;
  const auto first_end = text->find('\n');
  if (first_end == std::string::npos) return std::nullopt;
  const auto second = std::string_view(*text).substr(first_end + 1);
  const auto line = second.substr(0, second.find('\n'));
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  if (fields.size() < 4) return std::nullopt;
  const auto blocks = parse_unsigned(fields[3]);
  if (!blocks || *blocks > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
  return *blocks * 1024;
}

AiEditorOffer get_ai_editor_offer(const settings::AppSettings& settings, const machine_facts::ComputerFacts& facts,
                                  const std::optional<fs::path>& data_dir, const std::optional<fs::path>& home) {
  AiEditorOffer offer;
  offer.speech_speed = find_measured_speed(settings, facts.machine_key());
  const auto model = pinned_editor_model();
  std::uint64_t on_disk = 0;
  const auto data = data_dir ? std::expected<fs::path, std::string>(*data_dir)
                             : std::expected<fs::path, std::string>(std::unexpected(std::string("no data folder")));
  if (auto paths = editor_store_paths(data, home)) on_disk = editor_bytes_on_disk(model, *paths).bytes;
  offer.editor_bytes_to_download = static_cast<double>(model.total() > on_disk ? model.total() - on_disk : 0);
  offer.download_speed_bps = last_speech_download_speed();
  const auto os = machine_facts::ai_editing_os_check(facts);
  offer.os_supported = os.supported && os.os_version.has_value();
  const auto memory = facts.memory_bytes();
  offer.light_tier = memory && *memory < kLightTierBelow;
  if (offer.speech_speed) offer.predicted_slow = predicted_too_slow(*offer.speech_speed);

  OfferFacts f;
  f.os_supported = offer.os_supported;
  f.os_version = os.os_version;
  f.processor = facts.cpu_brand_string();
  f.cores = facts.physical_cpu_count();
  f.memory_bytes = memory;
  f.free_bytes = free_space_at(data_dir.value_or(fs::temp_directory_path()));
  f.predicted_slow = offer.predicted_slow;
  f.system_name = facts.os_product_name();
  offer.check = machine_check(f);
  return offer;
}

}  // namespace vireth::model_download
