// The permission screen's four checks: where the microphone permission stands, opening a privacy
// pane of the system settings, asking the system to list the application under accessibility
// access (and whether the system showed its own prompt), and whether secure keyboard entry is
// on. None of them changes the settings or logs.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "startup/first_run/first_run_app.h"

namespace vireth::first_run {

enum class MicrophoneAccess { Granted, NotDetermined, Denied, Unknown };
enum class PrivacyPane { Microphone, Accessibility };

struct AccessibilityListing {
  bool prompted = false;
  bool operator==(const AccessibilityListing&) const = default;
};
wire::OrderedJson to_json(const AccessibilityListing& listing);

// How long the system's prompt is watched for, and the pause between looks.
inline constexpr std::chrono::milliseconds kPromptWatch{1500};
inline constexpr std::chrono::milliseconds kPromptLookPause{150};

// "granted", "not_determined", "denied", "unknown".
std::string_view wire_name(MicrophoneAccess access);
// "microphone" or "accessibility"; anything else is the argument error listing both.
wire::Result<PrivacyPane> parse_privacy_pane(std::string_view name);
// The system settings link of a pane: the security pane with the pane's anchor as its query.
std::string privacy_settings_link(PrivacyPane pane);

MicrophoneAccess get_microphone_access(FirstRunApp& app);
// Fails with "Failed to open System Settings: " and the system's error text.
wire::Status open_privacy_settings(FirstRunApp& app, PrivacyPane pane);
// Answers `done` once, on the calling thread when the process is trusted already, otherwise on a
// runtime worker after the watch; the pauses are timer waits that hold no thread.
void ask_accessibility_listing(FirstRunApp& app, std::function<void(AccessibilityListing)> done);
bool secure_input_enabled(FirstRunApp& app);

}  // namespace vireth::first_run
