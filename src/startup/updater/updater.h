// The shell's updater: from the update endpoint and public key of the built-in configuration it
// checks the release description ("latest.json", format in README.md), downloads the package
// it offers for this platform into a file and verifies its minisign signature, and installs a
// verified package over the running application's bundle. Every failure carries the kind of error it is, which
// the self-update classifies.
//
// Thread rules: an Updater is used by one thread at a time; check and download block that
// thread (the transfer runs on the runtime's blocking pool). The runtime must outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/runtime.h"
#include "startup/updater/minisign.h"

namespace vireth::shell_plugins::updater {

// The largest package a download accepts.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;
// How long fetching the release description may take as a whole, however the server drips it.
inline constexpr std::chrono::seconds kDescriptionDeadline{60};

enum class UpdaterErrorKind {
  no_endpoint,                 // no update endpoint configured
  file_system,                 // a file could not be read or written
  bad_version,                 // a version text that cannot be parsed
  bad_description,             // a release description that is not valid JSON of its form
  no_description,              // no release description could be fetched (the server answered without one)
  unsupported_arch,            // this processor architecture has no packages
  unsupported_os,              // this operating system has no packages
  no_install_location,         // the install location cannot be determined
  package_managed,             // the program is the system's (a package install) or its folder cannot be written
  bad_package,                 // a verified package that is not an update of this program
  bad_address,                 // an address that cannot be parsed
  http_client,                 // the HTTP client failed (no connection, TLS, a broken transfer)
  platform_missing,            // this platform is missing from the release description
  network,                     // a network error with a message (an answer outside 200 to 299)
  signature_mismatch,          // the signature verification failed
  signature_not_base64,        // the signature is not Base64
  signature_not_utf8,          // the signature text is not UTF-8
  redirect,                    // the package is answered with a redirect (never followed)
  untrusted_certificate,       // the server's certificate is not trusted
  too_large,                   // the package is larger than kMaxPackageBytes
  other,
};

struct UpdaterError {
  UpdaterErrorKind kind = UpdaterErrorKind::other;
  std::string message;
};

// One release as the description offers it for this platform.
struct UpdateDescriptor {
  std::string version;
  std::optional<std::string> notes;  // Markdown
  std::optional<std::string> pub_date;
  std::string url;        // the package
  std::string signature;  // Base64 of its minisign signature file
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;          // HTTPS addresses of the release description
  std::string pubkey;                          // Base64 of a minisign public-key file
  std::optional<std::filesystem::path> ca_file;  // the CA trusted instead (test builds only)
  std::string current_version;                 // the running version
  std::string os;                              // "linux", "darwin"
  std::string arch;                            // "x86_64", "aarch64"
  std::optional<std::filesystem::path> executable;  // the running program
  std::chrono::seconds description_deadline = kDescriptionDeadline;
};

// The configuration in force: the built-in configuration's endpoint and key (a test build's
// override instead when one is set), the running version, and the machine's facts.
UpdaterConfig configured_updater(std::optional<std::filesystem::path> executable, std::string os, std::string arch);

// The application bundle the executable runs from: three levels up (the program, "MacOS",
// "Contents"), a folder whose name has the extension "app". None otherwise, as on Linux, where
// the program is not in a bundle.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Each received chunk's length and the size the response announced (none without a
// "Content-Length", or a zero one).
using ChunkProgress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  // Fails without an endpoint, with a malformed key, or on a platform packages are not made for.
  static std::expected<Updater, UpdaterError> build(UpdaterConfig config, runtime::Runtime& runtime);

  // The release the description offers when it is newer than the running version; none when it
  // is not.
  std::expected<std::optional<UpdateDescriptor>, UpdaterError> check() const;

  // Writes the package into the file `into` (private to the user) as it arrives, counting it
  // against kMaxPackageBytes, and verifies the file's signature; on any failure the file is
  // removed. `on_chunk` sees every chunk once it is written; `on_finished` runs once after the
  // last one, before the verification.
  std::expected<void, UpdaterError> download(const UpdateDescriptor& update, const std::filesystem::path& into,
                                             const ChunkProgress& on_chunk = {},
                                             const std::function<void()>& on_finished = {}) const;

  // Whether the file `package` carries the signature of `update` (as download checks it).
  std::expected<void, UpdaterError> verify(const UpdateDescriptor& update, const std::filesystem::path& package) const;

  // Replaces the bundle's program with the file `package` (copied beside it, then renamed over it);
  // on Linux, the install folder with the archive `package` (folder_swap.h).
  std::expected<void, UpdaterError> install(const std::filesystem::path& package) const;

  // The running program, as it was when the updater was built: after an install, the path of
  // the installed program.
  const std::optional<std::filesystem::path>& executable() const { return config_.executable; }

 private:
  Updater(UpdaterConfig config, MinisignKey key, runtime::Runtime& runtime)
      : config_(std::move(config)), key_(key), runtime_(&runtime) {}

  UpdaterConfig config_;
  MinisignKey key_;
  runtime::Runtime* runtime_;
};

}  // namespace vireth::shell_plugins::updater
