// The permission checks of the first run.
#include "startup/first_run/permissions.h"

#include <memory>

namespace vireth::first_run {
namespace {

constexpr std::string_view kPaneNames[] = {"microphone", "accessibility"};
constexpr std::string_view kPaneAnchors[] = {"Privacy_Microphone", "Privacy_Accessibility"};

// One look for the prompt; another after a pause while the watch lasts.
void watch_for_prompt(FirstRunApp& app, std::chrono::steady_clock::time_point started,
                      std::shared_ptr<std::function<void(AccessibilityListing)>> done) {
  if (app.permissions().accessibility_prompt_showing()) return (*done)({true});
  if (std::chrono::steady_clock::now() - started >= kPromptWatch) return (*done)({false});
  // The timer handle is dropped at once: the work runs unless the runtime stops first.
  auto timer = std::make_shared<runtime::Timer>();
  *timer = app.runtime().run_after(kPromptLookPause, [&app, started, done, timer] {
    watch_for_prompt(app, started, done);
  });
}

}  // namespace

wire::OrderedJson to_json(const AccessibilityListing& listing) {
  return wire::OrderedJson{{"prompted", listing.prompted}};
}

std::string_view wire_name(MicrophoneAccess access) {
  constexpr std::string_view names[] = {"granted", "not_determined", "denied", "unknown"};
  return names[static_cast<int>(access)];
}

wire::Result<PrivacyPane> parse_privacy_pane(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kPaneNames); ++i) {
    if (kPaneNames[i] == name) return static_cast<PrivacyPane>(i);
  }
  return std::unexpected(wire::unknown_variant(name, kPaneNames));
}

std::string privacy_settings_link(PrivacyPane pane) {
  return "x-apple.systempreferences:com.apple.preference.security?" + std::string(kPaneAnchors[static_cast<int>(pane)]);
}

MicrophoneAccess get_microphone_access(FirstRunApp& app) {
  using platform::MicrophoneAuthorization;
  switch (app.permissions().microphone_authorization()) {
    case MicrophoneAuthorization::Authorized: return MicrophoneAccess::Granted;
    case MicrophoneAuthorization::NotDetermined: return MicrophoneAccess::NotDetermined;
    case MicrophoneAuthorization::Denied:
    case MicrophoneAuthorization::Restricted: return MicrophoneAccess::Denied;
    case MicrophoneAuthorization::Unknown: break;
  }
  return MicrophoneAccess::Unknown;
}

wire::Status open_privacy_settings(FirstRunApp& app, PrivacyPane pane) {
  if (auto opened = app.permissions().open_settings_link(privacy_settings_link(pane)); !opened) {
    return std::unexpected("Failed to open System Settings: " + opened.error());
  }
  return {};
}

void ask_accessibility_listing(FirstRunApp& app, std::function<void(AccessibilityListing)> done) {
  if (app.permissions().accessibility_trusted()) return done({false});
  app.permissions().prompt_accessibility_listing();
  const auto started = std::chrono::steady_clock::now();
  auto shared = std::make_shared<std::function<void(AccessibilityListing)>>(std::move(done));
  app.runtime().spawn([&app, started, shared] { watch_for_prompt(app, started, shared); });
}

bool secure_input_enabled(FirstRunApp& app) { return app.permissions().secure_input_enabled(); }

}  // namespace vireth::first_run
