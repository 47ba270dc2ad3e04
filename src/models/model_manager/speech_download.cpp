// Downloads of catalogue speech models: one file from the catalogue's download host, resumed by
// Range from the part file, proven by its SHA-256 before it is installed, with two attempts,
// cancellation, and progress events.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/logging/log.h"
#include "models/model_manager/download_guard.h"
#include "models/model_manager/model_manager.h"
#include "models/model_download_manager/content_range.h"
#include "models/model_download_manager/editor_store.h"
#include "models/model_download_manager/http_stream.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/progress.h"

namespace vireth::model {
namespace fs = std::filesystem;
using model_download::HttpEnd;
using model_download::HttpEvent;
using model_download::HttpHead;
using model_download::HttpStream;

namespace {

constexpr auto kChunkWait = std::chrono::milliseconds(250);

// Sends the download's events and feeds its speed sampler.
class Reporter {
 public:
  Reporter(events::EventBus* bus, runtime::Clock& clock, std::string id, std::uint64_t total)
      : bus_(bus), clock_(clock), start_(clock.now()), id_(std::move(id)), total_(total) {}

  void progress(std::uint64_t done, bool force) {
    const auto now = clock_.now();
    sampler_.feed(std::chrono::duration<double>(now - start_).count(), done);
    if (!force && last_sent_ && now - *last_sent_ < std::chrono::milliseconds(100)) return;
    last_sent_ = now;
    events::Payload p;
    p["model_id"] = id_;
    p["downloaded"] = done;
    p["total"] = total_;
    p["percentage"] = static_cast<double>(done) / static_cast<double>(total_) * 100.0;
    send("model-download-progress", std::move(p));
  }
  void verification_started() { send("model-verification-started", id_); }
  void verification_completed() { send("model-verification-completed", id_); }
  void retrying() { send("model-download-retrying", id_); }
  void complete() { send("model-download-complete", id_); }
  std::optional<double> stable_speed() const { return model_download::stable_median_speed(sampler_.median_samples()); }

 private:
  void send(std::string_view name, events::Payload payload) {
    if (bus_) (void)bus_->emit(name, std::move(payload));
  }

  events::EventBus* bus_;
  runtime::Clock& clock_;
  const runtime::Clock::time_point start_;
  const std::string id_;
  const std::uint64_t total_;
  std::optional<runtime::Clock::time_point> last_sent_;
  model_download::SpeedWindow sampler_{2.0};
};

struct Fetched {
  std::unique_ptr<HttpStream> stream;
  bool starts_at_offset = false;
};

std::expected<Fetched, std::string> fetch_model_range(runtime::Runtime& rt, const std::string& url, std::uint64_t offset) {
  auto stream = std::make_unique<HttpStream>(rt, url, offset > 0 ? std::optional(offset) : std::nullopt,
                                             model_download::HttpOptions{std::chrono::seconds(30), std::chrono::seconds(15)});
  std::optional<HttpHead> head;
  while (!head) {
    auto event = stream->next(kChunkWait);
    if (!event) continue;
    if (auto* end = std::get_if<HttpEnd>(&*event)) return std::unexpected("request failed: " + end->error.value_or("no response"));
    head = std::get<HttpHead>(*event);
  }
  if (head->status == 206) {
    std::optional<std::uint64_t> start;
    if (head->content_range && model_download::is_visible_ascii(*head->content_range)) {
      start = model_download::parse_content_range_start(*head->content_range);
    }
    if (start && *start == offset) return Fetched{std::move(stream), true};
    return std::unexpected("server resumed at byte " + (start ? "Some(" + std::to_string(*start) + ")" : std::string("None")) +
                           ", requested " + std::to_string(offset));
  }
  if (head->status == 200) return Fetched{std::move(stream), offset == 0};
  return std::unexpected("HTTP " + model_download::status_text(head->status));
}

enum class FetchEnd { complete, cancelled, failed };

// Closes a file descriptor once.
struct FileCloser {
  int fd = -1;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~FileCloser() { close(); }
};

// Where a catalogue model comes from and where it goes.
struct DownloadTarget {
  std::string url;
  std::string expected_digest;
  std::uint64_t total = 0;
  fs::path final_path;
  fs::path part_path;
};

// The model's download, once its address is the allowed host's, and it has a checksum, a size
// and a file name that stays inside the models folder.
std::expected<DownloadTarget, std::string> download_target(const std::string& id, const ModelInfo& info,
                                                           const catalog::CatalogEntry* entry,
                                                           const fs::path& models_dir) {
  // A catalogue file without an address (a deployment value this build was not given) has no
  // download source either.
  if (!info.source.is_url || info.source.url.empty()) return std::unexpected(std::string("No download source for model"));
  const std::string& url = info.source.url;
  const auto parts = model_download::parse_url(url);
  if (!parts) return std::unexpected("Bad model URL " + url + ": " + parts.error());
  const std::string allowed = model_download::download_endpoint().host;
  if (parts->scheme != "https" || !parts->host || *parts->host != allowed) {
    return std::unexpected("Refusing to download a model from " + parts->host.value_or("?") + " (only " + allowed +
                           " is allowed)");
  }
  if (!info.source.sha256) return std::unexpected("No checksum for model " + id);
  const auto* file = entry ? catalog::select_catalog_file(*entry) : nullptr;
  if (!file || file->size_bytes == 0) return std::unexpected("No size for model " + id);
  if (!is_plain_file_name(info.filename)) return std::unexpected("Refusing to download to the file name " + info.filename);
  const fs::path final_path = models_dir / info.filename;
  return DownloadTarget{url, *info.source.sha256, file->size_bytes, final_path, final_path.string() + ".part"};
}

bool is_cancelled(const std::atomic<bool>& flag) { return flag.load(std::memory_order_acquire); }

// Writes the body's chunks to the part file, from `done` bytes on, until the body ends, fails or
// the download is cancelled.
FetchEnd write_body(HttpStream& stream, FileCloser& closer, const DownloadTarget& target, std::uint64_t done,
                    Reporter& report, const std::atomic<bool>& flag, std::string& error) {
  const std::uint64_t total = target.total;
  const fs::path& part_path = target.part_path;
  std::error_code ec;
  report.progress(done, true);
  while (!is_cancelled(flag)) {
    auto event = stream.next(kChunkWait);
    if (!event) continue;
    if (auto* chunk = std::get_if<std::string>(&*event)) {
      if (done + chunk->size() > total) {
        closer.close();
        fs::remove(part_path, ec);
        error = "server sent more than the expected " + std::to_string(total) + " bytes";
        return FetchEnd::failed;
      }
      if (::write(closer.fd, chunk->data(), chunk->size()) != static_cast<ssize_t>(chunk->size())) {
        error = "could not write " + part_path.string() + ": " + std::strerror(errno);
        return FetchEnd::failed;
      }
      done += chunk->size();
      report.progress(done, false);
      continue;
    }
    const auto& body_end = std::get<HttpEnd>(*event);
    if (body_end.error) {
      error = "connection dropped: " + *body_end.error;
      return FetchEnd::failed;
    }
    report.progress(done, true);
    if (done != total) {
      error = "connection ended at byte " + std::to_string(done) + " of " + std::to_string(total);
      return FetchEnd::failed;
    }
    return FetchEnd::complete;
  }
  return FetchEnd::cancelled;
}

// One attempt's fetch: the rest of the part file (all of it when what is there is too long or the
// server does not resume), or nothing when the part file is whole.
FetchEnd fetch_part_file(runtime::Runtime& rt, const DownloadTarget& target, Reporter& report,
                         const std::atomic<bool>& flag, std::string& error) {
  const fs::path& part_path = target.part_path;
  std::error_code ec;
  std::uint64_t on_disk = length_or_zero(part_path);
  if (on_disk > target.total) {
    fs::remove(part_path, ec);
    on_disk = 0;
  }
  if (on_disk >= target.total) return FetchEnd::complete;
  auto fetched = fetch_model_range(rt, target.url, on_disk);
  if (!fetched) {
    error = fetched.error();
    return FetchEnd::failed;
  }
  const bool append = on_disk > 0 && fetched->starts_at_offset;
  const int fd = ::open(part_path.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_CREAT | O_TRUNC), 0644);
  FileCloser closer{fd};
  if (fd < 0) {
    error = "could not open " + part_path.string() + ": " + std::strerror(errno);
    return FetchEnd::failed;
  }
  return write_body(*fetched->stream, closer, target, append ? on_disk : 0, report, flag, error);
}

enum class CheckEnd { verified, mismatch, unreadable };

// Proves the whole part file by its SHA-256; a mismatch deletes it for the next attempt.
CheckEnd check_part_file(runtime::Runtime& rt, const DownloadTarget& target, Reporter& report, int attempt,
                         std::string& last_error) {
  const fs::path& part_path = target.part_path;
  report.verification_started();
  auto digest = rt.spawn_blocking([part_path] { return sha256_file(part_path); }).get();
  if (!digest) {
    last_error = "checksum task failed: " + digest.error();
    return CheckEnd::unreadable;
  }
  if (!*digest) {
    last_error = "could not read " + part_path.string() + ": " + digest->error();
    return CheckEnd::unreadable;
  }
  if (**digest == target.expected_digest) {
    report.verification_completed();
    return CheckEnd::verified;
  }
  VIRETH_WARN(kLogTarget, "Download attempt {}: SHA-256 {}, expected {}; deleting the .part", attempt, **digest,
              target.expected_digest);
  std::error_code ec;
  fs::remove(part_path, ec);
  last_error = "SHA-256 mismatch (" + **digest + ")";
  return CheckEnd::mismatch;
}

struct Attempts {
  bool verified = false;
  bool stop_now = false;  // the part file could not be read: no second attempt
  std::string last_error;
};

// Up to two attempts at a proven part file; a cancel ends them.
Attempts fetch_and_check(runtime::Runtime& rt, const DownloadTarget& target, Reporter& report,
                         const std::atomic<bool>& flag) {
  Attempts out;
  for (int attempt = 1; attempt <= 2 && !out.verified && !out.stop_now; ++attempt) {
    std::string error;
    const FetchEnd end = fetch_part_file(rt, target, report, flag, error);
    if (end == FetchEnd::cancelled) break;
    if (end == FetchEnd::complete) {
      const CheckEnd checked = check_part_file(rt, target, report, attempt, out.last_error);
      if (checked == CheckEnd::mismatch) continue;
      out.verified = checked == CheckEnd::verified;
      out.stop_now = checked == CheckEnd::unreadable;
      break;
    }
    VIRETH_WARN(kLogTarget, "Download attempt {} stopped: {}", attempt, error);
    out.last_error = error;
    if (is_cancelled(flag)) break;
    if (attempt == 1) report.retrying();
  }
  return out;
}

}  // namespace

std::expected<void, std::string> ModelManager::download_model_files(std::string_view id_view) {
  const std::string id(id_view);
  std::optional<ModelInfo> info;
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto it = available_models_.find(id); it != available_models_.end()) info = it->second;
  }
  if (!info) return std::unexpected("Model not found: " + id);
  if (info->coming_soon) return std::unexpected(info->name + " is not available on this computer yet");
  const auto target = download_target(id, *info, catalog_entry(id), models_dir_);
  if (!target) return std::unexpected(target.error());
  const std::string& url = target->url;
  const fs::path& final_path = target->final_path;
  const fs::path& part_path = target->part_path;
  std::error_code ec;
  if (fs::exists(final_path, ec)) {
    fs::remove(part_path, ec);
    update_download_status();
    return {};
  }
  if (!context_.runtime) return std::unexpected(std::string("no task runtime"));
  const fs::path legacy_partial = final_path.string() + ".partial";
  if (fs::is_regular_file(legacy_partial, ec) && !fs::exists(part_path, ec)) fs::rename(legacy_partial, part_path, ec);
  VIRETH_INFO(kLogTarget, "Downloading model {} from {} ({} bytes on disk of {})", id, url, length_or_zero(part_path),
              target->total);

  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(cancel_mutex_);
    if (download_cancel_flags_.contains(id)) return std::unexpected("Model is currently downloading: " + id);
    download_cancel_flags_[id] = flag;
  }
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto it = available_models_.find(id); it != available_models_.end()) it->second.is_downloading = true;
  }
  DownloadGuard guard(*this, id, flag);
  Reporter report(context_.events, *context_.clock, id, target->total);

  const Attempts attempts = fetch_and_check(*context_.runtime, *target, report, *flag);
  if (!attempts.verified && is_cancelled(*flag) && !attempts.stop_now) {
    VIRETH_INFO(kLogTarget, "Download cancelled for: {}", id);
    return {};
  }
  if (!attempts.verified) {
    VIRETH_WARN(kLogTarget, "Download of model {} failed: {}", id, attempts.last_error);
    return std::unexpected(
        std::string(attempts.last_error.starts_with("SHA-256 mismatch") ? "download_failed" : "download_interrupted"));
  }
  // The verified bytes reach the disk before the file takes its final name.
  if (auto synced = model_download::sync_file(part_path); !synced) return std::unexpected(synced.error());
  fs::rename(part_path, final_path, ec);
  if (ec) return std::unexpected(ec.message());
  guard.mark_completed();
  {
    std::lock_guard lock(registry_mutex_);
    if (const auto it = available_models_.find(id); it != available_models_.end()) {
      it->second.is_downloaded = true;
      it->second.is_downloading = false;
      it->second.partial_size = 0;
    }
  }
  {
    std::lock_guard lock(cancel_mutex_);
    download_cancel_flags_.erase(id);
  }
  model_download::set_last_speech_download_speed(report.stable_speed());
  report.complete();
  context_.after_model_download();
  VIRETH_INFO(kLogTarget, "Successfully downloaded model {} to {}", id, final_path.string());
  return {};
}

}  // namespace vireth::model
