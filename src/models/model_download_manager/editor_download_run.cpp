// The body of one AI editor model download run.
#include "models/model_download_manager/editor_download_run.h"

#include <cerrno>
#include <cstring>
#include <vector>
#include <algorithm>
#include <fstream>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "core/logging/log.h"
#include "core/private_files/private_files.h"
#include "models/model_download_manager/content_range.h"
#include "models/model_download_manager/http_stream.h"

namespace vireth::model_download {
namespace fs = std::filesystem;

bool has_download_source(const PinnedEditorModel& model) {
  return std::all_of(model.blobs.begin(), model.blobs.end(), [](const PinnedBlob& b) {
    return b.digest.size() == 64 &&
           std::all_of(b.digest.begin(), b.digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  });
}

namespace {

using Kind = EditorDownloadError::Kind;

DownloadOutcome failed(Kind kind, std::string message) {
  DownloadOutcome o;
  o.kind = DownloadOutcome::Kind::Failed;
  o.error.kind = kind;
  o.error.message = std::move(message);
  return o;
}
DownloadOutcome disk(std::string_view phrase, const std::string& cause) {
  return failed(Kind::Disk, std::string(phrase) + ": " + cause);
}

std::optional<std::uint64_t> length_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return n;
}

std::string last_errno_text() { return std::strerror(errno); }

class Run {
 public:
  Run(const PinnedEditorModel& model, const EditorStorePaths& paths, const EditorDownloadConfig& config,
      DownloadProgressTracker& tracker, const std::atomic<bool>& pause, runtime::Runtime& rt, runtime::Clock& clock)
      : model_(model), paths_(paths), config_(config), t_(tracker), pause_(pause), rt_(rt), clock_(clock) {}

  DownloadOutcome go() {
    if (!has_download_source(model_)) return failed(Kind::Continue, std::string(kNoDownloadSource));
    const std::uint64_t total = model_.total();
    t_.bytes_done = std::min(total, editor_bytes_on_disk(model_, paths_).bytes);
    t_.bytes_received = 0;
    set_state(DownloadState::Verifying, true);

    auto verified = rt_.spawn_blocking([&]() -> std::expected<std::array<bool, 5>, std::string> {
                         std::array<bool, 5> out{};
                         for (std::size_t i = 0; i < 5; ++i) {
                           auto ok = verify_blob(paths_.root, model_.blobs[i]);
                           if (!ok) return std::unexpected(ok.error());
                           out[i] = *ok;
                         }
                         return out;
                       }).get();
    if (!verified) return disk("verification task failed", verified.error());
    if (!*verified) return failed(Kind::Disk, verified->error());
    verified_ = **verified;
    const bool all = std::all_of(verified_.begin(), verified_.end(), [](bool b) { return b; });

    std::error_code ec;
    std::string manifest;
    if (std::ifstream in{paths_.manifest(model_), std::ios::binary}) manifest.assign(std::istreambuf_iterator<char>(in), {});
    if (all && manifest == model_.manifest) {
      VIRETH_INFO(kLogTarget, "AI editor model already installed and verified; nothing to download");
      t_.bytes_done = total;
      set_state(DownloadState::Installed, false);
      DownloadOutcome o;
      o.kind = DownloadOutcome::Kind::Installed;
      o.already_installed = true;
      return o;
    }
    if (auto made = files::make_private_folder(paths_.staging); !made)
      return disk("could not create staging dir", made.error());

    std::uint64_t adopted = 0;
    if (paths_.existing && !(*paths_.existing == paths_.root) && fs::exists(*paths_.existing, ec)) {
      const fs::path existing = *paths_.existing;
      auto check = rt_.spawn_blocking([&] {
                        if (!fs::is_regular_file(existing / "manifests" / std::string(kRegistryHost) / "library" / model_.name / model_.tag))
                          return false;
                        for (const auto& b : model_.blobs) {
                          auto ok = verify_blob(existing, b);
                          if (!ok) {
                            VIRETH_WARN(kLogTarget, "adoption: could not verify {} in {}: {}", b.digest, existing.string(), ok.error());
                            return false;
                          }
                          if (!*ok) return false;
                        }
                        return true;
                      }).get();
      if (!check) return disk("adoption check failed", check.error());
      if (*check) {
        auto copied = rt_.spawn_blocking([&]() -> std::expected<std::uint64_t, std::string> {
                           if (auto made = files::make_private_folder(paths_.staging); !made)
                             return std::unexpected("could not create staging dir: " + made.error());
                           std::error_code e;
                           std::uint64_t bytes = 0;
                           for (std::size_t i = 0; i < 5; ++i) {
                             if (verified_[i]) continue;
                             const auto& b = model_.blobs[i];
                             fs::copy_file(existing / "blobs" / ("sha256-" + b.digest), paths_.partial(b.digest),
                                           fs::copy_options::overwrite_existing, e);
                             if (e) return std::unexpected("could not copy blob from the existing Ollama store: " + e.message());
                             bytes += b.size;
                           }
                           return bytes;
                         }).get();
        if (!copied) return disk("adoption copy failed", copied.error());
        if (!*copied) return failed(Kind::Disk, copied->error());
        adopted = **copied;
        VIRETH_INFO(kLogTarget, "AI editor model: adopting a verified copy from {} ({} bytes copied)", existing.string(), adopted);
      } else {
        VIRETH_INFO(kLogTarget, "AI editor model: no complete verified copy in {}; downloading", existing.string());
      }
    }

    for (std::size_t i = 0; i < 5; ++i) {
      const auto& b = model_.blobs[i];
      done_[i] = verified_[i] ? b.size : std::min(b.size, length_of(paths_.partial(b.digest)).value_or(0));
    }
    for (std::size_t i = 0; i < 5; ++i) {
      if (verified_[i]) {
        fs::remove(paths_.partial(model_.blobs[i].digest), ec);
        continue;
      }
      if (auto end = fetch_blob(i)) {
        end->received = t_.bytes_received;
        return *end;
      }
    }

    set_state(DownloadState::Installing, true);
    if (auto bad = install()) return *bad;
    t_.bytes_done = total;
    set_state(DownloadState::Installed, true);
    VIRETH_INFO(kLogTarget, "AI editor model installed ({} bytes, {} received this run, {} adopted)", total, t_.bytes_received, adopted);
    DownloadOutcome o;
    o.kind = DownloadOutcome::Kind::Installed;
    o.received = t_.bytes_received;
    o.adopted = adopted;
    return o;
  }

 private:
  enum class StreamEnd { complete, paused, dropped };

  void set_state(DownloadState s, bool only_if_changed) {
    if (only_if_changed && t_.state == s) return;
    t_.state = s;
    t_.tracker_tick(true);
  }

  void add_done() {
    std::uint64_t sum = 0;
    for (auto d : done_) sum += d;
    t_.bytes_done = std::max(t_.bytes_done, std::min(model_.total(), sum));
  }

  DownloadOutcome paused() {
    set_state(DownloadState::Paused, true);
    DownloadOutcome o;
    o.kind = DownloadOutcome::Kind::Paused;
    return o;
  }

  std::string blob_url(const PinnedBlob& b) const {
    const auto endpoint = download_endpoint();
    std::string url = "https://" + endpoint.host;
    if (endpoint.port) url += ":" + std::to_string(*endpoint.port);
    return url + "/models/" + model_.name + "-" + model_.tag + "/" + b.digest.substr(0, 12) + "/sha256-" + b.digest;
  }

  // Nothing when the blob is verified in staging; otherwise the outcome that ends the run.
  std::optional<DownloadOutcome> fetch_blob(std::size_t i) {
    const auto& b = model_.blobs[i];
    const fs::path partial = paths_.partial(b.digest);
    std::uint32_t attempt = 0;
    bool failed_once = false;
    for (;;) {
      if (pause_.load()) return paused();
      std::uint64_t existing = length_of(partial).value_or(0);
      std::error_code ec;
      if (existing > b.size) {
        VIRETH_WARN(kLogTarget, "staged blob {} is larger than pinned; discarding", b.digest);
        fs::remove(partial, ec);
        if (ec) return disk("could not discard oversized partial", ec.message());
        existing = 0;
      }
      done_[i] = existing;
      add_done();
      bool wrote = false;
      if (existing < b.size) {
        set_state(DownloadState::Downloading, true);
        HttpStream stream(rt_, blob_url(b), existing > 0 ? std::optional(existing) : std::nullopt,
                          HttpOptions{std::chrono::seconds(30), std::nullopt});
        auto skip = request(stream, b, existing);
        if (!skip) {
          if (skip.error().first) return failed(Kind::Continue, skip.error().second);
          VIRETH_WARN(kLogTarget, "blob {} request failed, will retry: {}", b.digest, skip.error().second);
        } else {
          const int fd = ::open(partial.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
          if (fd < 0) return disk("could not open partial", last_errno_text());
          std::uint64_t written = existing;
          std::uint64_t to_skip = *skip;
          StreamEnd end = StreamEnd::dropped;
          for (;;) {
            if (pause_.load()) {
              end = StreamEnd::paused;
              break;
            }
            auto event = stream.next(config_.stall_timeout);
            if (!event) {
              VIRETH_WARN(kLogTarget, "download stalled for {}s; reconnecting", config_.stall_timeout.count() / 1000);
              break;
            }
            if (auto* chunk = std::get_if<std::string>(&*event)) {
              t_.bytes_received += chunk->size();
              std::string_view rest(*chunk);
              const auto dropped = std::min<std::uint64_t>(to_skip, rest.size());
              rest.remove_prefix(dropped);
              to_skip -= dropped;
              const auto n = std::min<std::uint64_t>(rest.size(), b.size - written);
              if (n > 0 && ::write(fd, rest.data(), n) != static_cast<ssize_t>(n)) {
                const std::string cause = last_errno_text();
                ::close(fd);
                return disk("could not write partial", cause);
              }
              written += n;
              done_[i] += n;
              wrote = wrote || n > 0;
              add_done();
              t_.tracker_tick(false);
              if (written == b.size) {
                end = StreamEnd::complete;
                break;
              }
              continue;
            }
            if (auto* head = std::get_if<HttpHead>(&*event); head) continue;
            const auto& body_end = std::get<HttpEnd>(*event);
            if (body_end.error) VIRETH_WARN(kLogTarget, "download connection dropped: {}", *body_end.error);
            break;
          }
          int rc;
          do rc = ::fsync(fd);
          while (rc != 0 && errno == EINTR);
          const std::string sync_error = rc != 0 ? last_errno_text() : std::string();
          ::close(fd);
          if (rc != 0) return disk("could not sync partial", sync_error);
          if (end == StreamEnd::paused) return paused();
          if (end == StreamEnd::complete) {
            if (auto bad = verify(i, failed_once)) return bad;
            if (verified_in_staging_[i]) return std::nullopt;
            attempt = 0;
            continue;
          }
        }
        // Reconnecting: a connection that delivered bytes starts the back-off again.
        if (wrote) attempt = 0;
        const auto delay = std::chrono::duration_cast<runtime::Clock::duration>(config_.backoff_for(attempt));
        attempt = attempt == std::numeric_limits<std::uint32_t>::max() ? attempt : attempt + 1;
        set_state(DownloadState::Retrying, true);
        for (auto left = delay; left > runtime::Clock::duration::zero();) {
          if (pause_.load()) return paused();
          const auto step = std::min<runtime::Clock::duration>(left, std::chrono::milliseconds(250));
          clock_.sleep_for(step);
          left -= step;
          t_.tracker_tick(false);
        }
        continue;
      }
      if (auto bad = verify(i, failed_once)) return bad;
      if (verified_in_staging_[i]) return std::nullopt;
    }
  }

  // The request's outcome: bytes of the body to discard, or (fatal, message).
  std::expected<std::uint64_t, std::pair<bool, std::string>> request(HttpStream& stream, const PinnedBlob& b, std::uint64_t existing) {
    for (auto waited = std::chrono::milliseconds(0);; waited += std::chrono::milliseconds(250)) {
      if (waited >= config_.stall_timeout) {
        return std::unexpected(std::pair(false, std::string("request failed: no response within the stall timeout")));
      }
      auto event = stream.next(std::chrono::milliseconds(250));
      if (!event) continue;
      if (auto* end = std::get_if<HttpEnd>(&*event)) {
        return std::unexpected(std::pair(false, "request failed: " + end->error.value_or("no response")));
      }
      const auto& head = std::get<HttpHead>(*event);
      if (head.status == 200) return existing;
      if (head.status == 206) {
        if (head.content_range && is_visible_ascii(*head.content_range)) {
          if (const auto start = parse_content_range_start(*head.content_range); start && *start != existing) {
            return std::unexpected(std::pair(false, "server resumed at byte " + std::to_string(*start) + ", requested " +
                                                        std::to_string(existing)));
          }
        }
        return std::uint64_t{0};
      }
      const long s = head.status;
      if (s == 408 || s == 429 || (s >= 500 && s <= 599)) return std::unexpected(std::pair(false, "HTTP " + status_text(s)));
      return std::unexpected(std::pair(true, "HTTP " + status_text(s) + " for blob sha256:" + b.digest));
    }
  }

  std::optional<DownloadOutcome> verify(std::size_t i, bool& failed_once) {
    const auto& b = model_.blobs[i];
    const fs::path partial = paths_.partial(b.digest);
    set_state(DownloadState::Verifying, true);
    auto digest = rt_.spawn_blocking([partial] { return hash_file_sha256(partial); }).get();
    if (!digest) return disk("hashing task failed", digest.error());
    if (!*digest) return disk("could not read file to verify it", digest->error());
    if (**digest == b.digest) {
      verified_in_staging_[i] = true;
      return std::nullopt;
    }
    VIRETH_WARN(kLogTarget, "blob {} failed verification (got {}); deleting the partial", b.digest, **digest);
    std::error_code ec;
    fs::remove(partial, ec);
    if (ec) return disk("could not delete corrupt partial", ec.message());
    done_[i] = 0;
    if (failed_once) {
      DownloadOutcome o;
      o.kind = DownloadOutcome::Kind::Failed;
      o.error.kind = Kind::Integrity;
      o.error.expected = b.digest;
      o.error.got = **digest;
      return o;
    }
    failed_once = true;
    return std::nullopt;
  }

  std::optional<DownloadOutcome> install() {
    if (auto made = files::make_private_folder(paths_.root / "blobs"); !made)
      return disk("could not create blobs dir", made.error());
    for (std::size_t i = 0; i < 5; ++i) {
      if (verified_[i]) continue;
      const auto& b = model_.blobs[i];
      if (auto moved = move_into_place(paths_.partial(b.digest), paths_.blob(b.digest)); !moved) {
        return disk("could not move verified blob into place", moved.error());
      }
    }
    const fs::path manifest = paths_.manifest(model_);
    if (auto made = files::make_private_folder(manifest.parent_path()); !made)
      return disk("could not create manifests dir", made.error());
    const fs::path staged = paths_.staged_manifest(model_);
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return disk("could not stage manifest", last_errno_text());
    const bool written = ::write(fd, model_.manifest.data(), model_.manifest.size()) == static_cast<ssize_t>(model_.manifest.size());
    const std::string cause = written ? std::string() : last_errno_text();
    ::close(fd);
    if (!written) return disk("could not stage manifest", cause);
    if (auto synced = sync_file(staged); !synced) return disk("could not stage manifest", synced.error());
    if (auto moved = move_into_place(staged, manifest); !moved) return disk("could not write manifest", moved.error());
    return std::nullopt;
  }

  const PinnedEditorModel& model_;
  const EditorStorePaths& paths_;
  const EditorDownloadConfig& config_;
  DownloadProgressTracker& t_;
  const std::atomic<bool>& pause_;
  runtime::Runtime& rt_;
  runtime::Clock& clock_;
  std::array<bool, 5> verified_{};
  std::array<bool, 5> verified_in_staging_{};
  std::array<std::uint64_t, 5> done_{};
};

}  // namespace

std::string EditorDownloadError::display() const {
  switch (kind) {
    case Kind::Continue: return "The AI editor download could not continue: " + message;
    case Kind::Disk: return "The AI editor download hit a disk error: " + message;
    case Kind::Integrity:
      return "The AI editor download failed its integrity check twice and was discarded (expected sha256:" + expected +
             ", got sha256:" + got + ").";
  }
  return message;
}

DownloadOutcome download_editor_model(const PinnedEditorModel& model, const EditorStorePaths& paths,
                                      const EditorDownloadConfig& config, DownloadProgressTracker& tracker,
                                      const std::atomic<bool>& pause, runtime::Runtime& runtime, runtime::Clock& clock) {
  return Run(model, paths, config, tracker, pause, runtime, clock).go();
}

}  // namespace vireth::model_download
