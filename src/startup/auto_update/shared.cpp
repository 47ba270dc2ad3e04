// The shared update state, the status and note records, and the failure classification.
#include "startup/auto_update/shared.h"

namespace vireth::auto_update {

using shell_plugins::updater::UpdaterErrorKind;

namespace {

constexpr std::string_view kStateNames[] = {"off", "idle", "checking", "upToDate", "downloading", "ready", "available",
                                            "installing"};

}  // namespace

wire::OrderedJson to_json(const AutoUpdateStatus& status) {
  wire::OrderedJson out;
  out["state"] = kStateNames[static_cast<int>(status.state)];
  out["version"] = status.version ? wire::OrderedJson(*status.version) : wire::OrderedJson();
  return out;
}

wire::OrderedJson to_json(const UpdatedNote& note) {
  wire::OrderedJson out;
  out["version"] = note.version;
  out["notes"] = note.notes;
  return out;
}

std::optional<UpdatedNote> AutoUpdateShared::take_note() {
  std::lock_guard lock(note_mutex_);
  return std::exchange(note_, std::nullopt);
}

void AutoUpdateShared::set_request_sender(std::shared_ptr<RequestChannel> sender) {
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(sender);
}

bool AutoUpdateShared::send_request() {
  std::lock_guard lock(sender_mutex_);
  return sender_ && sender_->send(UpdateRequest{});
}

AutoUpdateStatus AutoUpdateShared::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void AutoUpdateShared::store_status(AutoUpdateStatus status) {
  std::lock_guard lock(status_mutex_);
  status_ = std::move(status);
}

std::string debug_text(const UpdateFailure& failure) {
  switch (failure.kind) {
    case UpdateFailure::Kind::Offline: return "Offline";
    case UpdateFailure::Kind::Signature: return "Signature";
    case UpdateFailure::Kind::Other: break;
  }
  return "Other(\"" + failure.message + "\")";
}

UpdateFailure classify(const shell_plugins::updater::UpdaterError& error) {
  switch (error.kind) {
    case UpdaterErrorKind::file_system: return UpdateFailure::other("io");
    case UpdaterErrorKind::bad_version:
    case UpdaterErrorKind::bad_description:
    case UpdaterErrorKind::bad_address:
    case UpdaterErrorKind::bad_package: return UpdateFailure::other("bad update file");
    case UpdaterErrorKind::package_managed: return UpdateFailure::other(std::string(kPackageManagerFailure));
    case UpdaterErrorKind::http_client:
    case UpdaterErrorKind::network: return UpdateFailure::offline();
    case UpdaterErrorKind::signature_mismatch:
    case UpdaterErrorKind::signature_not_base64:
    case UpdaterErrorKind::signature_not_utf8: return UpdateFailure::signature();
    // Not connection failures: what happened is said.
    case UpdaterErrorKind::redirect: return UpdateFailure::other("redirect refused");
    case UpdaterErrorKind::untrusted_certificate: return UpdateFailure::other("untrusted certificate");
    case UpdaterErrorKind::too_large: return UpdateFailure::other("package too large");
    case UpdaterErrorKind::no_endpoint:
    case UpdaterErrorKind::no_description:
    case UpdaterErrorKind::unsupported_arch:
    case UpdaterErrorKind::unsupported_os:
    case UpdaterErrorKind::no_install_location:
    case UpdaterErrorKind::platform_missing:
    case UpdaterErrorKind::other: break;
  }
  return UpdateFailure::other("updater");
}

}  // namespace vireth::auto_update
