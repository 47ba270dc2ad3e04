// The updater's check, download, verification and install.
#include "startup/updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "startup/updater/folder_swap.h"
#include "startup/updater/version_compare.h"
#include "startup/updater/update_source.h"
#include "core/settings/app_settings.h"
#include "models/model_download_manager/deployment.h"
#include "models/model_download_manager/http_stream.h"

namespace vireth::shell_plugins::updater {
namespace fs = std::filesystem;
namespace {

using model_download::HttpEnd;
using model_download::HttpHead;
using model_download::HttpStream;

// A release description larger than this is not one.
constexpr std::size_t kMaxDescriptionBytes = std::size_t{1} << 20;
constexpr std::string_view kSupportedOs[] = {"linux", "darwin"};
constexpr std::string_view kSupportedArch[] = {"x86_64", "aarch64"};

UpdaterError error(UpdaterErrorKind kind, std::string message) { return {kind, std::move(message)}; }

model_download::HttpOptions http_options(const UpdaterConfig& config,
                                         std::optional<std::chrono::seconds> total = std::nullopt) {
  model_download::HttpOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.read_timeout = std::chrono::seconds(60);
  options.ca_file = config.ca_file;
  options.total_timeout = total;
  return options;
}

// The body of one GET, chunk by chunk to `on_chunk`; the answer's status and size to `on_head`,
// which may refuse the body by returning an error.
struct Fetch {
  std::function<std::expected<void, UpdaterError>(const HttpHead&)> on_head;
  std::function<std::expected<void, UpdaterError>(std::string_view)> on_chunk;
};

std::expected<void, UpdaterError> fetch(runtime::Runtime& runtime, const UpdaterConfig& config, const std::string& url,
                                        const Fetch& f, std::optional<std::chrono::seconds> total = std::nullopt) {
  HttpStream stream(runtime, url, std::nullopt, http_options(config, total));
  bool head_seen = false;
  for (;;) {
    auto event = stream.next(std::chrono::seconds(1));
    if (!event) continue;  // the client's own timeouts end a silent transfer
    if (auto* head = std::get_if<HttpHead>(&*event)) {
      head_seen = true;
      if (auto ok = f.on_head(*head); !ok) return ok;
    } else if (auto* chunk = std::get_if<std::string>(&*event)) {
      if (auto ok = f.on_chunk(*chunk); !ok) return ok;
    } else {
      const auto& end = std::get<HttpEnd>(*event);
      if (end.error && end.untrusted_certificate)
        return std::unexpected(error(UpdaterErrorKind::untrusted_certificate, *end.error));
      if (end.error) return std::unexpected(error(UpdaterErrorKind::http_client, *end.error));
      if (!head_seen) return std::unexpected(error(UpdaterErrorKind::http_client, "no answer"));
      return {};
    }
  }
}

bool is_success(long status) { return status >= 200 && status <= 299; }
bool is_redirect(long status) { return status >= 300 && status <= 399; }

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::expected<UpdateDescriptor, UpdaterError> read_description(std::string_view body, const UpdaterConfig& config) {
  const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  const auto bad = [](std::string what) { return std::unexpected(error(UpdaterErrorKind::bad_description, std::move(what))); };
  if (json.is_discarded()) return bad("the release description is not JSON");
  if (!json.is_object()) return bad("the release description is not a JSON object");
  const auto text = [&](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto optional_text = [&](const char* key) -> std::expected<std::optional<std::string>, UpdaterError> {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return bad(std::string("`") + key + "` is not a text");
    return std::optional<std::string>(it->get<std::string>());
  };
  UpdateDescriptor update;
  const auto version = text(json, "version");
  if (!version) return bad("`version` is missing or not a text");
  update.version = *version;
  auto notes = optional_text("notes");
  if (!notes) return std::unexpected(notes.error());
  update.notes = std::move(*notes);
  auto date = optional_text("pub_date");
  if (!date) return std::unexpected(date.error());
  update.pub_date = std::move(*date);
  const auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) return bad("`platforms` is missing or not an object");
  const std::string target = config.os + "-" + config.arch;
  const auto entry = platforms->find(target);
  if (entry == platforms->end()) {
    return std::unexpected(error(UpdaterErrorKind::platform_missing, "the release description has no `" + target + "`"));
  }
  const auto url = entry->is_object() ? text(*entry, "url") : std::nullopt;
  const auto signature = entry->is_object() ? text(*entry, "signature") : std::nullopt;
  if (!url || !signature) return bad("`" + target + "` needs the texts `url` and `signature`");
  const auto parts = model_download::parse_url(*url);
  if (!parts || !parts->host) {
    return std::unexpected(error(UpdaterErrorKind::bad_address, "the package address cannot be parsed: " + *url));
  }
  update.url = *url;
  update.signature = *signature;
  return update;
}

// A file written piece by piece (created, or emptied, without following a link), flushed to
// the disk at the end.
class FileWriter {
 public:
  FileWriter(const fs::path& path, mode_t mode)
      : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode)) {}
  ~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  std::expected<void, UpdaterError> opened() const { return fd_ >= 0 ? std::expected<void, UpdaterError>() : failed(); }
  std::expected<void, UpdaterError> write(std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const auto n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed();
      written += static_cast<std::size_t>(n);
    }
    return {};
  }
  std::expected<void, UpdaterError> finish() {
    const bool done = ::fsync(fd_) == 0;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || !done) return failed();
    return {};
  }

 private:
  std::unexpected<UpdaterError> failed() const {
    return std::unexpected(error(UpdaterErrorKind::file_system, path_.string() + ": " + std::strerror(errno)));
  }
  fs::path path_;
  int fd_;
};

// Copies the file `from` into `to` (mode `mode`).
std::expected<void, UpdaterError> copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return std::unexpected(error(UpdaterErrorKind::file_system, from.string() + ": the package cannot be read"));
  FileWriter out(to, mode);
  if (auto opened = out.opened(); !opened) return opened;
  std::string block(std::size_t{1} << 20, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.bad()) return std::unexpected(error(UpdaterErrorKind::file_system, from.string() + ": the package cannot be read"));
    if (auto written = out.write(std::string_view(block.data(), static_cast<std::size_t>(in.gcount()))); !written) {
      return written;
    }
  }
  return out.finish();
}

}  // namespace

UpdaterConfig configured_updater(std::optional<fs::path> executable, std::string os, std::string arch) {
  UpdaterConfig config;
  const auto plugin = updater_plugin_settings();
  if (const auto it = plugin.find("endpoints"); it != plugin.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
    }
  }
  if (const auto it = plugin.find("pubkey"); it != plugin.end() && it->is_string()) config.pubkey = it->get<std::string>();
  if (const auto seam = model_download::update_endpoint_override()) {
    config.endpoints = {seam->endpoint};
    config.pubkey = seam->pubkey;
    config.ca_file = seam->ca_file;
  }
  config.current_version = std::string(settings::kAppVersion);
  config.os = std::move(os);
  config.arch = std::move(arch);
  config.executable = std::move(executable);
  return config;
}

std::optional<fs::path> bundle_of(const fs::path& executable) {
  const auto bundle = executable.parent_path().parent_path().parent_path();
  if (executable.parent_path().filename() != "MacOS" || executable.parent_path().parent_path().filename() != "Contents") {
    return std::nullopt;
  }
  const auto name = bundle.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "app") return std::nullopt;
  return bundle;
}

std::expected<Updater, UpdaterError> Updater::build(UpdaterConfig config, runtime::Runtime& runtime) {
  if (config.endpoints.empty()) return std::unexpected(error(UpdaterErrorKind::no_endpoint, "no update endpoint is configured"));
  if (std::ranges::find(kSupportedOs, config.os) == std::end(kSupportedOs)) {
    return std::unexpected(error(UpdaterErrorKind::unsupported_os, "no packages are made for " + config.os));
  }
  if (std::ranges::find(kSupportedArch, config.arch) == std::end(kSupportedArch)) {
    return std::unexpected(error(UpdaterErrorKind::unsupported_arch, "no packages are made for " + config.arch));
  }
  for (const auto& endpoint : config.endpoints) {
    const auto parts = model_download::parse_url(endpoint);
    if (!parts || parts->scheme != "https" || !parts->host) {
      return std::unexpected(error(UpdaterErrorKind::bad_address, "the update endpoint is not an HTTPS address: " + endpoint));
    }
  }
  auto key = parse_public_key(config.pubkey);
  if (!key) return std::unexpected(error(UpdaterErrorKind::other, key.error()));
  return Updater(std::move(config), *key, runtime);
}

std::expected<std::optional<UpdateDescriptor>, UpdaterError> Updater::check() const {
  std::optional<UpdaterError> last;
  for (const auto& endpoint : config_.endpoints) {
    long status = 0;
    std::string body;
    auto fetched = fetch(*runtime_, config_, endpoint,
                         {[&](const HttpHead& head) -> std::expected<void, UpdaterError> {
                            status = head.status;
                            return {};
                          },
                          [&](std::string_view chunk) -> std::expected<void, UpdaterError> {
                            if (body.size() + chunk.size() > kMaxDescriptionBytes) {
                              return std::unexpected(error(UpdaterErrorKind::bad_description, "the release description is too large"));
                            }
                            body.append(chunk);
                            return {};
                          }},
                         config_.description_deadline);
    if (!fetched) {
      last = fetched.error();
      continue;
    }
    // A server that answers without a description (an error status, an empty body) has no
    // release to offer; only a broken transfer is the client's failure.
    if (!is_success(status) || body.find_first_not_of(" \t\r\n") == std::string::npos) {
      last = error(UpdaterErrorKind::no_description,
                   "no release description at " + endpoint + " (" + model_download::status_text(status) + ")");
      continue;
    }
    auto update = read_description(body, config_);
    if (!update) return std::unexpected(update.error());
    // The package comes from the host that described it, never from one a description names.
    const auto served_by = model_download::parse_url(endpoint);
    const auto package_at = model_download::parse_url(update->url);
    if (!served_by || !package_at || !served_by->host || !package_at->host ||
        lower(*served_by->host) != lower(*package_at->host)) {
      return std::unexpected(error(UpdaterErrorKind::bad_address,
                                   "the package address is not on the update host: " + update->url));
    }
    switch (auto_update::version_is_newer(update->version, config_.current_version)) {
      case auto_update::Newer::yes: return std::optional<UpdateDescriptor>(std::move(*update));
      case auto_update::Newer::no: return std::optional<UpdateDescriptor>();
      case auto_update::Newer::unknown:
        return std::unexpected(error(UpdaterErrorKind::bad_version, "the version cannot be read: " + update->version));
    }
  }
  return std::unexpected(*last);
}

std::expected<void, UpdaterError> Updater::download(const UpdateDescriptor& update, const fs::path& into,
                                                     const ChunkProgress& on_chunk,
                                                     const std::function<void()>& on_finished) const {
  const auto parts = model_download::parse_url(update.url);
  if (!parts || parts->scheme != "https" || !parts->host) {
    return std::unexpected(error(UpdaterErrorKind::bad_address, "the package address is not an HTTPS address: " + update.url));
  }
  const auto done = [&]() -> std::expected<void, UpdaterError> {
    FileWriter file(into, 0600);
    if (auto opened = file.opened(); !opened) return opened;
    std::optional<std::uint64_t> size;
    std::uint64_t received = 0;
    const auto too_large = [] {
      return std::unexpected(error(UpdaterErrorKind::too_large, "the update package is larger than 512 MiB"));
    };
    auto fetched = fetch(*runtime_, config_, update.url,
                         {[&](const HttpHead& head) -> std::expected<void, UpdaterError> {
                            if (is_redirect(head.status)) {
                              return std::unexpected(error(UpdaterErrorKind::redirect,
                                                           "the package address answered with a redirect (" +
                                                               model_download::status_text(head.status) + "), not followed"));
                            }
                            if (!is_success(head.status)) {
                              return std::unexpected(error(UpdaterErrorKind::network,
                                                           "Download request failed with status: " +
                                                               model_download::status_text(head.status)));
                            }
                            if (head.content_length && *head.content_length > kMaxPackageBytes) return too_large();
                            if (head.content_length && *head.content_length > 0) size = head.content_length;
                            return {};
                          },
                          [&](std::string_view chunk) -> std::expected<void, UpdaterError> {
                            if (received + chunk.size() > kMaxPackageBytes) return too_large();
                            if (auto written = file.write(chunk); !written) return written;
                            received += chunk.size();
                            if (on_chunk) on_chunk(chunk.size(), size);
                            return {};
                          }});
    if (!fetched) return fetched;
    if (auto finished = file.finish(); !finished) return finished;
    if (on_finished) on_finished();
    return verify(update, into);
  }();
  if (!done) {
    std::error_code ignored;
    fs::remove(into, ignored);
  }
  return done;
}

std::expected<void, UpdaterError> Updater::verify(const UpdateDescriptor& update, const fs::path& package) const {
  auto verified = verify_file_signature(key_, update.signature, package);
  if (verified) return {};
  switch (verified.error().fault) {
    case SignatureFault::not_base64: return std::unexpected(error(UpdaterErrorKind::signature_not_base64, verified.error().message));
    case SignatureFault::not_utf8: return std::unexpected(error(UpdaterErrorKind::signature_not_utf8, verified.error().message));
    case SignatureFault::unreadable: return std::unexpected(error(UpdaterErrorKind::file_system, verified.error().message));
    case SignatureFault::mismatch: break;
  }
  return std::unexpected(error(UpdaterErrorKind::signature_mismatch, verified.error().message));
}

std::expected<void, UpdaterError> Updater::install(const fs::path& package) const {
  const auto bundle = config_.executable ? bundle_of(*config_.executable) : std::nullopt;
  if (!bundle && config_.executable && install_folder_of(*config_.executable)) return swap_in_folder(*config_.executable, package);
  if (!bundle) {
    return std::unexpected(error(UpdaterErrorKind::no_install_location,
                                 "the application does not run from a bundle it can replace"));
  }
  const auto target = *config_.executable;
  auto part = target;
  part += ".part";
  if (auto written = copy_file(package, part, 0755); !written) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return written;
  }
  std::error_code ec;
  fs::rename(part, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return std::unexpected(error(UpdaterErrorKind::file_system, target.string() + ": " + ec.message()));
  }
  return {};
}

}  // namespace vireth::shell_plugins::updater
