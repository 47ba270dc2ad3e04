// The knowledge updater over the model downloads' streaming HTTPS GET.
#include "assistant/knowledge/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "assistant/knowledge/install.h"
#include "assistant/knowledge/pack_check.h"
#include "core/json_wire/wire.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"
#include "knowledge/sign/signatures.h"
#include "models/model_download_manager/content_range.h"
#include "models/model_download_manager/http_stream.h"

namespace vireth::knowledge {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using model_download::HttpEnd;
using model_download::HttpEvent;
using model_download::HttpHead;
using model_download::HttpStream;

constexpr std::size_t kSmallBodyCap = 65536;
constexpr std::uint64_t kFactsInterval = 86400;
constexpr std::uint64_t kPackInterval = 2592000;
constexpr auto kPublishEvery = std::chrono::milliseconds(250);
// Longer than libcurl's own read time-out: a stream that says nothing for this long has died.
constexpr auto kSilentStream = std::chrono::seconds(120);

std::atomic<bool> g_running{false};
std::mutex g_downloading_lock;
std::optional<KnowledgeProgress> g_downloading;
std::mutex g_error_lock;
std::optional<std::string> g_last_error;
std::mutex g_state_lock;

std::string errno_text() { return std::strerror(errno); }

std::optional<std::uint64_t> file_length(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, std::string> check_server(const KnowledgeApp& app) {
  if (app.network_switched_off) return std::unexpected(std::string("client: update checks are switched off here"));
  if (!app.server.starts_with("https://")) return std::unexpected(std::string("client: the update server is not https"));
  if (!app.runtime) return std::unexpected(std::string("client: no runtime"));
  return {};
}

model_download::HttpOptions http_options(const KnowledgeApp& app,
                                         std::optional<std::chrono::seconds> total = std::nullopt) {
  model_download::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.read_timeout = std::chrono::seconds(30);
  options.ca_file = app.ca_file;
  options.total_timeout = total;
  return options;
}

// The next event of a stream; an end when it has been silent for too long.
HttpEvent next_event(HttpStream& stream) {
  const auto deadline = std::chrono::steady_clock::now() + kSilentStream;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto event = stream.next(std::chrono::milliseconds(500))) return std::move(*event);
  }
  return HttpEnd{std::string("no data"), false};
}


// Parses `text` as one JSON value; a key repeated among the members of the outermost object is
// a fault. Anything but white space after the value is a fault too.
std::expected<Json, std::string> parse_strict(std::string_view text) {
  std::set<std::string> seen;
  std::optional<std::string> repeated;
  const Json::parser_callback_t cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto key = parsed.get<std::string>();
      if (!seen.insert(key).second && !repeated) repeated = key;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), cb);
    if (repeated) return std::unexpected("duplicate field `" + *repeated + "`");
    return value;
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<Manifest, std::string> manifest_from_json(const Json& v) {
  if (!v.is_object()) return std::unexpected(std::string("expected an object"));
  Manifest m;
  const auto text = [&](const char* key, std::string& out) -> std::expected<void, std::string> {
    const auto it = v.find(key);
    if (it == v.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!it->is_string()) return std::unexpected(std::string("invalid type for `") + key + "`, expected a string");
    out = it->get<std::string>();
    return {};
  };
  if (auto r = text("file", m.file); !r) return std::unexpected(r.error());
  if (auto r = text("sha256", m.sha256); !r) return std::unexpected(r.error());
  if (auto r = text("built", m.built); !r) return std::unexpected(r.error());
  const auto size = v.find("size");
  if (size == v.end()) return std::unexpected(std::string("missing field `size`"));
  if (!size->is_number_unsigned()) return std::unexpected(std::string("invalid type for `size`, expected u64"));
  m.size = size->get<std::uint64_t>();
  return m;
}

bool is_file_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool names_kind(std::string_view file, std::string_view kind) {
  return file.size() > kind.size() + 1 && file.starts_with(kind) && file[kind.size()] == '-' &&
         file[kind.size() + 1] >= '0' && file[kind.size() + 1] <= '9';
}

bool offer_is_newer(const std::string& offered, const std::optional<std::string>& installed) {
  const auto offer = parse_built_date(offered);
  if (!offer) return false;
  const auto have = installed ? parse_built_date(*installed) : std::nullopt;
  return !have || *offer > *have;
}

void log_save_failure(const std::expected<void, std::string>& saved) {
  if (!saved) VIRETH_WARN(kUpdateLog, "Knowledge: could not save its schedule: {}", saved.error());
}

std::expected<void, std::string> make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("knowledge folder: " + ec.message());
  return {};
}

// One attempt of the transfer into the partial file, ended by the client after `left`.
std::expected<void, std::string> download_attempt(const KnowledgeApp& app, const DownloadRequest& request,
                                                  const fs::path& part, const std::string& url,
                                                  std::chrono::seconds left) {
  const std::uint64_t expected_length = request.manifest.size;
  if (const auto len = file_length(part); len && *len > expected_length) {
    std::error_code ec;
    fs::remove(part, ec);
  }
  const std::uint64_t held = file_length(part).value_or(0);
  if (held == expected_length) return {};
  HttpStream stream(*app.runtime, url, held > 0 ? std::optional(held) : std::nullopt, http_options(app, left));
  HttpEvent first = next_event(stream);
  if (auto* end = std::get_if<HttpEnd>(&first)) {
    return std::unexpected("request failed: " + end->error.value_or("no response"));
  }
  const auto* head = std::get_if<HttpHead>(&first);
  if (!head) return std::unexpected(std::string("request failed: no response head"));
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  std::uint64_t start = 0;
  if (head->status == 200) {
    flags |= O_TRUNC;
  } else if (head->status == 206) {
    std::optional<std::uint64_t> resumed;
    if (head->content_range && model_download::is_visible_ascii(*head->content_range)) {
      resumed = model_download::parse_content_range_start(*head->content_range);
    }
    if (resumed != held) {
      return std::unexpected("server resumed at byte " + (resumed ? "Some(" + std::to_string(*resumed) + ")" : "None") +
                             ", asked " + std::to_string(held));
    }
    flags |= O_APPEND;
    start = held;
  } else {
    return std::unexpected("HTTP " + model_download::status_text(head->status));
  }
  FileService& files = system_files();
  // The partial file, and the installed file it becomes, is the user's alone; one kept by an
  // earlier run with wider rights is narrowed.
  const int fd = files.open(part, flags, 0600);
  if (fd < 0) return std::unexpected("open .part: " + errno_text());
  (void)::fchmod(fd, 0600);
  struct FdCloser {
    FileService& files;
    int fd;
    ~FdCloser() {
      if (fd >= 0) files.close(fd);
    }
  } closer{files, fd};
  if (request.progress) request.progress(start);
  std::uint64_t written = 0;
  while (true) {
    HttpEvent event = next_event(stream);
    if (auto* chunk = std::get_if<std::string>(&event)) {
      if (app.is_quitting()) return std::unexpected(std::string("quitting"));
      if (start + written + chunk->size() > expected_length) {
        files.close(closer.fd);
        closer.fd = -1;
        std::error_code ec;
        fs::remove(part, ec);
        return std::unexpected("server sent more than " + std::to_string(expected_length) + " bytes");
      }
      std::size_t off = 0;
      while (off < chunk->size()) {
        const ssize_t n = files.write(fd, chunk->data() + off, chunk->size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected("write .part: " + errno_text());
        off += static_cast<std::size_t>(n);
      }
      written += chunk->size();
      if (request.progress) request.progress(start + written);
      continue;
    }
    if (auto* end = std::get_if<HttpEnd>(&event)) {
      if (end->error) return std::unexpected("connection dropped: " + *end->error);
      break;
    }
  }
  files.close(closer.fd);
  closer.fd = -1;
  const std::uint64_t total = start + written;
  if (total != expected_length) {
    return std::unexpected("connection ended at byte " + std::to_string(total) + " of " +
                           std::to_string(expected_length));
  }
  return {};
}

template <class F>
auto on_blocking_pool(const KnowledgeApp& app, F f) {
  return app.runtime->spawn_blocking(std::move(f)).get();
}

std::optional<std::string> facts_built(const KnowledgeApp& app) {
  const auto file = facts_db_path(app);
  return file ? std::optional(file->info.built) : std::nullopt;
}

}  // namespace

// ---- the facts file in use ----

std::optional<VerifiedFile> facts_db_path(const KnowledgeApp& app) {
  const auto known = verified_files().lookup("facts");
  if (const auto* file = std::get_if<VerifiedFile>(&known)) return *file;
  if (std::holds_alternative<NoneUsable>(known)) return std::nullopt;
  std::optional<VerifiedFile> downloaded;
  if (const auto dir = knowledge_dir(app)) {
    const auto path = *dir / "facts.db";
    if (auto info = verified_or_previous(path, false)) downloaded = VerifiedFile{path, std::move(*info)};
  }
  std::optional<VerifiedFile> resource;
  if (const auto folder = app.resource_dir()) {
    const auto path = *folder / "knowledge" / "facts.db";  // "resources/knowledge/facts.db"
    if (path_present(path)) {
      if (auto info = check_knowledge_pack(path, false)) {
        resource = VerifiedFile{path, std::move(*info)};
      } else {
        VIRETH_WARN(kUpdateLog, "Knowledge: the bundled facts file fails its check: {}", info.error());
      }
    }
  }
  std::optional<VerifiedFile> chosen = downloaded;
  if (downloaded && resource) {
    if (built_is_newer(downloaded->info.built, resource->info.built)) chosen = resource;
  } else if (resource) {
    chosen = resource;
  }
  if (chosen) verified_files().remember("facts", *chosen);
  else verified_files().remember("facts", NoneUsable{});
  return chosen;
}

std::optional<FactsDb> open_facts_db(const KnowledgeApp& app) {
  const auto file = facts_db_path(app);
  if (!file) return std::nullopt;
  auto db = open_facts_file(file->path);
  if (!db) {
    VIRETH_WARN(kKnowledgeLog, "Knowledge: the verified facts did not open ({} chars of error)", db.error().size());
    return std::nullopt;
  }
  return std::move(*db);
}

// ---- manifests and downloads ----

std::expected<Manifest, std::string> parse_knowledge_manifest(std::string_view body, std::string_view kind) {
  if (!text::is_valid_utf8(body)) return std::unexpected(std::string("manifest: not text"));
  const auto value = parse_strict(body);
  if (!value) return std::unexpected("manifest: " + value.error());
  auto m = manifest_from_json(*value);
  if (!m) return std::unexpected("manifest: " + m.error());
  if (!parse_built_date(m->built)) return std::unexpected(std::string("manifest: bad built date"));
  const auto& f = m->file;
  const bool name_ok = f.size() >= 3 && f.size() <= 100 && f.ends_with(".db") && !f.starts_with('.') &&
                       f.find("..") == std::string::npos && std::all_of(f.begin(), f.end(), is_file_name_byte);
  if (!name_ok) return std::unexpected(std::string("manifest: bad file name"));
  if (m->size == 0) return std::unexpected(std::string("manifest: size 0"));
  const bool hex_ok = m->sha256.size() == 64 && std::all_of(m->sha256.begin(), m->sha256.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                      });
  if (!hex_ok) return std::unexpected(std::string("manifest: bad sha256"));
  if (!names_kind(f, kind)) return std::unexpected(std::string("manifest: file name for another kind"));
  return m;
}

std::expected<std::string, std::string> fetch_small_body(const KnowledgeApp& app, const std::string& url) {
  if (auto ok = check_server(app); !ok) return std::unexpected(ok.error());
  // A server that sends the answer slowly (above the stall floor) gets as long as the largest
  // answer takes at the slowest rate a download is given.
  const auto allowed = model_download::transfer_deadline(kSmallBodyCap);
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  const auto too_slow = [&] {
    return std::unexpected("the answer did not finish within " + std::to_string(allowed.count()) + " seconds");
  };
  // The transfer's own limit is the same length but counted by the HTTP layer from a moment of its
  // own, so an error a little before this deadline is still the deadline's.
  const auto past_deadline = [&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(500) >= deadline; };
  HttpStream stream(*app.runtime, url, std::nullopt, http_options(app, allowed));
  HttpEvent first = next_event(stream);
  if (auto* end = std::get_if<HttpEnd>(&first)) {
    if (past_deadline()) return too_slow();
    return std::unexpected("request failed: " + end->error.value_or("no response"));
  }
  const auto* head = std::get_if<HttpHead>(&first);
  if (!head) return std::unexpected(std::string("request failed: no response head"));
  if (head->status != 200) return std::unexpected("HTTP " + model_download::status_text(head->status));
  if (head->content_length && *head->content_length > kSmallBodyCap) {
    return std::unexpected(std::string("response too large"));
  }
  std::string body;
  while (true) {
    HttpEvent event = next_event(stream);
    if (auto* chunk = std::get_if<std::string>(&event)) {
      body += *chunk;
      if (body.size() > kSmallBodyCap) return std::unexpected(std::string("response too large"));
      continue;
    }
    if (auto* end = std::get_if<HttpEnd>(&event)) {
      if (end->error && past_deadline()) return too_slow();
      if (end->error) return std::unexpected("connection dropped: " + *end->error);
      return body;
    }
  }
}

std::expected<Manifest, std::string> read_knowledge_manifest(const KnowledgeApp& app, const std::string& base,
                                                             std::string_view kind) {
  const auto body = fetch_small_body(app, base + "/latest.json");
  if (!body) return std::unexpected(body.error());
  return parse_knowledge_manifest(*body, kind);
}

void remove_stale_downloads(const fs::path& folder, std::string_view kind, const std::optional<std::string>& keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto downloading = current_download();
  // A longer tag (en-001 beside en) whose pack is installed or on its way keeps its leftovers.
  const auto longer_tag_in_use = [&](const std::string& name) {
    for (std::size_t dash = name.find('-', kind.size() + 1); dash != std::string::npos; dash = name.find('-', dash + 1)) {
      const std::string tag = name.substr(0, dash);
      if (!is_valid_lang_tag(tag) || tag.size() <= kind.size()) continue;
      if (path_present(folder / (tag + ".db")) || path_present(folder / (tag + ".db.prev"))) return true;
      if (downloading && downloading->lang == tag) return true;
    }
    return false;
  };
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!names_kind(name, kind)) continue;
    if (!name.ends_with(".db.part") && !name.ends_with(".db.sig")) continue;
    if (keep && name.starts_with(*keep)) continue;
    if (is_valid_lang_tag(kind) && longer_tag_in_use(name)) continue;
    fs::remove(entry.path(), ec);
  }
}

std::expected<KnowledgeFileInfo, std::string> download_knowledge_file(const KnowledgeApp& app,
                                                                      const DownloadRequest& request) {
  if (auto ok = check_server(app); !ok) return std::unexpected(ok.error());
  const fs::path folder = request.destination.parent_path();
  if (folder.empty()) return std::unexpected(std::string("no knowledge folder"));
  if (auto made = make_folder(folder); !made) return std::unexpected(made.error());
  const Manifest& m = request.manifest;
  const fs::path part = folder / (m.file + ".part");
  const fs::path signature = folder / (m.file + ".sig");

  // An offer larger than the room left on the disk would only fill it with a partial file.
  {
    const std::uint64_t held = std::min(file_length(part).value_or(0), m.size);
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    if (!ec && m.size - held > space.available) return std::unexpected(std::string("manifest: size too large"));
  }

  remove_stale_downloads(folder, request.kind, m.file);
  const std::string url = request.base + "/" + m.file;
  const auto allowed = model_download::transfer_deadline(m.size);
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  const auto left = [&] {
    return std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  };
  std::expected<void, std::string> attempt = std::unexpected(std::string("no attempt"));
  for (int number = 1; number <= 3; ++number) {
    attempt = download_attempt(app, request, part, url, std::max(left(), std::chrono::seconds(1)));
    if (attempt) break;
    VIRETH_WARN(kUpdateLog, "Knowledge: download attempt {} stopped: {}", number, attempt.error());
    if (left() <= std::chrono::seconds(0)) {
      attempt = std::unexpected("the download did not finish within " + std::to_string(allowed.count()) + " seconds");
      break;
    }
    if (app.is_quitting() || number == 3) break;
    app.sleep(std::chrono::seconds(5 * number));
  }
  if (!attempt) return std::unexpected(attempt.error());

  auto digest = app.runtime->spawn_blocking([part] { return file_sha256_hex(part); }).get();
  if (!digest) return std::unexpected("checksum task: " + digest.error());
  if (!*digest) return std::unexpected(digest->error());
  if (**digest != m.sha256) {
    std::error_code ec;
    fs::remove(part, ec);
    return std::unexpected(std::string("the download does not match its checksum"));
  }
  const auto sig_body = fetch_small_body(app, url + ".sig");
  if (!sig_body) return std::unexpected(sig_body.error());
  if (auto written = write_whole_file(system_files(), signature, *sig_body); !written)
    return std::unexpected("write signature: " + written.error());
  auto installed = app.runtime
                       ->spawn_blocking([part, signature, destination = request.destination, is_pack = request.is_pack] {
                         return install_knowledge_file(part, signature, destination, is_pack);
                       })
                       .get();
  if (!installed) return std::unexpected("install task: " + installed.error());
  if (!*installed) return std::unexpected(installed->error());
  VIRETH_INFO(kUpdateLog, "Knowledge: {} installed, built {} ({} bytes)", request.kind, (*installed)->built, m.size);
  return std::move(**installed);
}

// ---- the schedule ----

KnowledgeState read_knowledge_state(const fs::path& folder) {
  std::ifstream in(folder / "state.json", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto value = parse_strict(text);
  if (!value || !value->is_object()) return {};
  KnowledgeState state;
  for (const auto& [key, v] : value->items()) {
    if (key == "lastFacts") {
      if (v.is_null()) continue;
      if (!v.is_number_unsigned()) return {};
      state.last_facts = v.get<std::uint64_t>();
    } else if (key == "lastPacks") {
      if (!v.is_object()) return {};
      for (const auto& [lang, t] : v.items()) {
        if (!t.is_number_unsigned()) return {};
        state.last_packs[lang] = t.get<std::uint64_t>();
      }
    } else if (key == "available") {
      if (!v.is_object()) return {};
      for (const auto& [lang, offer] : v.items()) {
        auto m = manifest_from_json(offer);
        if (!m) return {};
        state.available[lang] = std::move(*m);
      }
    }
  }
  return state;
}

std::expected<void, std::string> save_knowledge_state(const fs::path& folder, const KnowledgeState& state,
                                                      FileService& files) {
  OrderedJson root;
  root["lastFacts"] = state.last_facts ? OrderedJson(*state.last_facts) : OrderedJson(nullptr);
  root["lastPacks"] = OrderedJson::object();
  for (const auto& [lang, t] : state.last_packs) root["lastPacks"][lang] = t;
  root["available"] = OrderedJson::object();
  for (const auto& [lang, m] : state.available) {
    root["available"][lang] = OrderedJson{{"built", m.built}, {"file", m.file}, {"size", m.size}, {"sha256", m.sha256}};
  }
  return replace_whole_file(files, folder / "state.json", folder / "state.json.tmp", wire::json_text(root, 2));
}

std::vector<std::string> installed_pack_languages(const fs::path& folder) {
  std::set<std::string> langs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".db")) name.resize(name.size() - 3);
    else if (name.ends_with(".db.prev")) name.resize(name.size() - 8);
    else continue;
    if (name != "facts" && is_valid_lang_tag(name)) langs.insert(name);
  }
  return {langs.begin(), langs.end()};
}

// ---- the run state ----

OrderedJson progress_json(const KnowledgeProgress& p) {
  return OrderedJson{{"lang", p.lang}, {"done", p.done}, {"total", p.total}};
}

bool begin_knowledge_run() {
  bool expected = false;
  return g_running.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void finish_knowledge_run() {
  {
    std::lock_guard lock(g_downloading_lock);
    g_downloading.reset();
  }
  g_running.store(false, std::memory_order_release);
}

std::optional<KnowledgeProgress> current_download() {
  std::lock_guard lock(g_downloading_lock);
  return g_downloading;
}

std::optional<std::string> last_knowledge_error() {
  std::lock_guard lock(g_error_lock);
  return g_last_error;
}

void set_knowledge_progress(const KnowledgeApp& app, const std::optional<KnowledgeProgress>& progress) {
  {
    std::lock_guard lock(g_downloading_lock);
    g_downloading = progress;
  }
  if (progress) app.emit("knowledge-progress", progress_json(*progress));
}

std::expected<void, std::string> record_knowledge_outcome(std::expected<void, std::string> result,
                                                          std::string_view label) {
  std::lock_guard lock(g_error_lock);
  if (result) {
    g_last_error.reset();
  } else {
    VIRETH_WARN(kUpdateLog, "Knowledge: {} failed: {}", label, result.error());
    g_last_error = result.error();
  }
  return result;
}

KnowledgeProgressReporter::KnowledgeProgressReporter(const KnowledgeApp& app, std::string label, std::uint64_t total)
    : app_(&app), label_(std::move(label)), total_(total) {}

void KnowledgeProgressReporter::operator()(std::uint64_t done) {
  const auto now = app_->monotonic();
  if (done != total_ && last_ && now - *last_ < kPublishEvery) return;
  last_ = now;
  set_knowledge_progress(*app_, KnowledgeProgress{label_, done, total_});
}

// ---- updates ----

std::expected<void, std::string> update_facts(const KnowledgeApp& app) {
  const auto folder = knowledge_dir(app);
  if (!folder) return std::unexpected(folder.error());
  const std::string base = app.server + "/facts";
  const auto offer = read_knowledge_manifest(app, base, "facts");
  if (!offer) return std::unexpected(offer.error());
  if (auto made = make_folder(*folder); !made) return std::unexpected(made.error());
  {
    std::lock_guard lock(g_state_lock);
    auto state = read_knowledge_state(*folder);
    state.last_facts = static_cast<std::uint64_t>(app.now_seconds());
    log_save_failure(save_knowledge_state(*folder, state));
  }
  auto built = app.runtime->spawn_blocking([&app] { return facts_built(app); }).get();
  if (!offer_is_newer(offer->built, built ? *built : std::nullopt)) return {};
  KnowledgeProgressReporter reporter(app, "facts", offer->size);
  const auto installed = download_knowledge_file(
      app, {*folder / "facts.db", "facts", base, *offer, [&reporter](std::uint64_t d) { reporter(d); }, false});
  if (!installed) return std::unexpected(installed.error());
  verified_files().forget("facts");
  return {};
}

std::expected<void, std::string> update_pack(const KnowledgeApp& app, const std::string& lang, bool install_missing) {
  const auto folder = knowledge_dir(app);
  if (!folder) return std::unexpected(folder.error());
  const std::string base = app.server + "/knowledge/" + lang;
  const auto offer = read_knowledge_manifest(app, base, lang);
  if (!offer) return std::unexpected(offer.error());
  if (auto made = make_folder(*folder); !made) return std::unexpected(made.error());
  {
    std::lock_guard lock(g_state_lock);
    auto state = read_knowledge_state(*folder);
    state.last_packs[lang] = static_cast<std::uint64_t>(app.now_seconds());
    state.available[lang] = *offer;
    log_save_failure(save_knowledge_state(*folder, state));
  }
  auto installed_pack = app.runtime->spawn_blocking([&app, lang] { return verified_pack(app, lang); }).get();
  const bool have = installed_pack && installed_pack->has_value();
  if (!have) {
    if (!install_missing) return {};
  } else if (!offer_is_newer(offer->built, (*installed_pack)->info.built)) {
    return {};
  }
  KnowledgeProgressReporter reporter(app, lang, offer->size);
  const auto destination = *folder / (lang + ".db");
  const auto installed = download_knowledge_file(
      app, {destination, lang, base, *offer, [&reporter](std::uint64_t d) { reporter(d); }, true});
  if (!installed) return std::unexpected(installed.error());
  verified_files().remember(lang, VerifiedFile{destination, *installed});
  return {};
}

void knowledge_look(const KnowledgeApp& app) {
  if (!begin_knowledge_run()) return;
  struct RunEnd {
    ~RunEnd() { finish_knowledge_run(); }
  } run_end;
  const auto folder = knowledge_dir(app);
  if (!folder || !check_server(app)) return;
  const auto state = read_knowledge_state(*folder);
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, app.now_seconds()));
  if (!state.last_facts || now < *state.last_facts || now - *state.last_facts >= kFactsInterval) {
    record_knowledge_outcome(update_facts(app), "the facts check");
  }
  auto langs = installed_pack_languages(*folder);
  if (std::find(langs.begin(), langs.end(), "en") == langs.end()) {
    langs.push_back("en");
    std::sort(langs.begin(), langs.end());
  }
  for (const auto& lang : langs) {
    if (app.is_quitting() || app.is_recording()) break;
    const auto it = state.last_packs.find(lang);
    if (it != state.last_packs.end() && it->second <= now && now - it->second < kPackInterval) continue;
    record_knowledge_outcome(update_pack(app, lang, false), "the pack check");
  }
}

void knowledge_update_task(const KnowledgeApp& app) {
  (void)facts_db_path(app);
  if (const auto folder = knowledge_dir(app)) {
    for (const auto& lang : installed_pack_languages(*folder)) (void)verified_pack(app, lang);
  }
  const auto wait = [&](int sleeps) {
    for (int i = 0; i < sleeps; ++i) {
      if (app.is_quitting()) return false;
      app.sleep(std::chrono::seconds(1));
    }
    return !app.is_quitting();
  };
  if (!wait(app.first_wait_sleeps)) return;
  while (true) {
    if (app.update_checks_enabled() && !app.is_recording()) {
      if (app.runtime) {
        (void)app.runtime->spawn([&app] { knowledge_look(app); }).get();
      } else {
        knowledge_look(app);
      }
    }
    if (!wait(app.between_looks_sleeps)) return;
  }
}

void start_knowledge_updates(const KnowledgeApp& app) {
  static std::once_flag once;
  std::call_once(once, [&app] {
    // The schedule holds one thread of the blocking pool for the application's life, mostly
    // asleep; it ends within a second of the quit, so the runtime's end does not wait long for it.
    // Each look runs on the worker pool and hands its file and network work back to this pool.
    runtime::Runtime& pool = app.runtime ? *app.runtime : runtime::shared_runtime();
    try {
      (void)pool.spawn_blocking([&app] {
        // Linux keeps 15 bytes of a thread name ("knowledge-updat"); logs say "knowledge-update".
        const runtime::ScopedThreadName named("knowledge-update");
        knowledge_update_task(app);
      });
    } catch (const std::exception& e) {
      VIRETH_WARN(kUpdateLog, "Knowledge: the knowledge-update thread did not start: {}", e.what());
    }
  });
}

// ---- the commands ----

OrderedJson status_json(const KnowledgeStatus& s) {
  OrderedJson packs = OrderedJson::array();
  for (const auto& p : s.packs) {
    packs.push_back(OrderedJson{{"lang", p.lang}, {"built", p.built}, {"sizeBytes", p.size_bytes}, {"articles", p.articles}});
  }
  OrderedJson available = OrderedJson::array();
  for (const auto& a : s.available) {
    available.push_back(OrderedJson{{"lang", a.lang}, {"built", a.built}, {"sizeBytes", a.size_bytes}});
  }
  return OrderedJson{{"factsBuilt", s.facts_built ? OrderedJson(*s.facts_built) : OrderedJson(nullptr)},
                     {"packs", packs},
                     {"available", available},
                     {"downloading", s.downloading ? progress_json(*s.downloading) : OrderedJson(nullptr)},
                     {"lastError", s.last_error ? OrderedJson(*s.last_error) : OrderedJson(nullptr)}};
}

KnowledgeStatus knowledge_status_snapshot(const KnowledgeApp& app) {
  KnowledgeStatus status;
  status.facts_built = facts_built(app);
  if (const auto folder = knowledge_dir(app)) {
    for (const auto& lang : installed_pack_languages(*folder)) {
      const auto pack = verified_pack(app, lang);
      if (!pack) continue;
      status.packs.push_back({lang, pack->info.built, file_length(pack->path).value_or(0), pack->info.count});
    }
    const auto state = read_knowledge_state(*folder);
    for (const auto& [lang, offer] : state.available) {
      const auto it = std::find_if(status.packs.begin(), status.packs.end(),
                                   [&](const InstalledPack& p) { return p.lang == lang; });
      if (it != status.packs.end() && !offer_is_newer(offer.built, it->built)) continue;
      status.available.push_back({lang, offer.built, offer.size});
    }
  }
  std::lock_guard downloading(g_downloading_lock);
  status.downloading = g_downloading;
  {
    std::lock_guard error(g_error_lock);
    status.last_error = g_last_error;
  }
  return status;
}

std::expected<void, std::string> knowledge_update(const KnowledgeApp& app) {
  if (!begin_knowledge_run()) return std::unexpected(std::string("a knowledge download is already running"));
  struct RunEnd {
    ~RunEnd() { finish_knowledge_run(); }
  } run_end;
  if (auto ok = check_server(app); !ok) return ok;
  const auto folder = knowledge_dir(app);
  if (!folder) return std::unexpected(folder.error());
  std::optional<std::string> kept;
  if (auto r = record_knowledge_outcome(update_facts(app), "the facts update"); !r) kept = r.error();
  auto langs = installed_pack_languages(*folder);
  if (std::find(langs.begin(), langs.end(), "en") == langs.end()) {
    langs.push_back("en");
    std::sort(langs.begin(), langs.end());
  }
  for (const auto& lang : langs) {
    if (auto r = record_knowledge_outcome(update_pack(app, lang, false), "the pack update"); !r && !kept) {
      kept = r.error();
    }
  }
  if (kept) return std::unexpected(*kept);
  return {};
}

std::expected<void, std::string> knowledge_download(const KnowledgeApp& app, const std::string& lang) {
  if (!is_valid_lang_tag(lang)) return std::unexpected(std::string("unknown language"));
  if (!begin_knowledge_run()) return std::unexpected(std::string("a knowledge download is already running"));
  struct RunEnd {
    ~RunEnd() { finish_knowledge_run(); }
  } run_end;
  if (auto ok = check_server(app); !ok) return ok;
  return record_knowledge_outcome(update_pack(app, lang, true), "the pack download");
}

std::expected<void, std::string> knowledge_remove(const KnowledgeApp& app, const std::string& lang) {
  if (!is_valid_lang_tag(lang)) return std::unexpected(std::string("unknown language"));
  {
    std::lock_guard lock(g_downloading_lock);
    if (g_downloading && g_downloading->lang == lang) return std::unexpected(std::string("that pack is downloading"));
  }
  const auto folder = knowledge_dir(app);
  if (!folder) return std::unexpected(folder.error());
  const fs::path file = *folder / (lang + ".db");
  {
    std::lock_guard lock(knowledge_file_lock(file));
    std::error_code ec;
    for (const char* suffix : {".sig", ".prev", ".prev.sig"}) fs::remove(path_with_suffix(file, suffix), ec);
    if (path_present(file) && std::remove(file.c_str()) != 0) return std::unexpected("remove: " + errno_text());
  }
  remove_stale_downloads(*folder, lang, std::nullopt);
  verified_files().remember(lang, NoneUsable{});
  VIRETH_INFO(kUpdateLog, "Knowledge: the {} pack was removed", lang);
  return {};
}

}  // namespace vireth::knowledge
