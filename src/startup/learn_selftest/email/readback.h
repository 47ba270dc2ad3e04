// What the e-mail writing test reads back after a Write command: the subject, body, text-area and
// recipient fields of a process's focused window through accessibility, the kind of its focused
// element, what the recording overlay's page shows (asked through the page channel as the event
// "vireth-selftest-overlay-probe"), a picture of the overlay window, and the closing of a page's
// browser window. They only read, apart from the one key press that closes a page window.
//
// Each window walk is bounded by 60 levels, 30 000 elements and 3 s of the host's clock, each
// accessibility request by a messaging time-out (0.6 s for the walk, 0.4 s for the focused element).
//
// Thread rules: the self-test threads. Overlay probes run one after the other (the channel's
// receiving end is held from the draining of stale answers to the end of the wait); key presses
// and the window-number request run on the main thread while the caller waits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/write/write_command.h"
#include "platform/screen_capture.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/email/plan.h"

namespace vireth::learn_selftest {

inline constexpr std::string_view kOverlayProbeEvent = "vireth-selftest-overlay-probe";
inline constexpr std::string_view kOverlayWindow = "recording_overlay";

struct OverlayProbe {
  bool shown = false;  // the overlay's stage is visible
  std::string text;    // the notice's text, every run of white space folded to one space
  bool operator==(const OverlayProbe&) const = default;
};

enum class FocusedFieldKind : std::uint8_t { Body = 0, Subject = 1, OtherSingleLine = 2, NotEditable = 3, None = 4 };

// The texts of the fields of one sort in the focused window of `pid`, in depth-first order:
// "subject", "body", "textarea", or any other word for the recipient fields that are not search
// fields. An element that matches is not descended into. Empty when the window cannot be read.
std::vector<std::string> fields_by_name(const SelftestHost& host, std::int32_t pid, std::string_view sort);
FocusedFieldKind focused_field_kind(const SelftestHost& host, std::int32_t pid);
// Whether the focused element is a recipient field; none when no element of `pid` is focused.
std::optional<bool> focus_in_recipient(const SelftestHost& host, std::int32_t pid);

// The script that asks the overlay page for its stage and notice, answering with `nonce`.
std::string overlay_probe_script(std::uint64_t nonce);
// An answer as the probe reads it: "shown" only as a JSON true, "text" only as a string.
OverlayProbe parse_overlay_probe(const nlohmann::json& answer);
// None when there is no overlay page, the script cannot be handed over or no answer came in 1.5 s.
std::optional<OverlayProbe> probe_overlay(const SelftestHost& host);

// "overlay-{stem}-{id}-{count}.png" with every "/", "\" and NUL of the stem and the id made "_",
// so that the name never leaves its folder.
std::string overlay_picture_name(std::string_view stem, std::string_view id, std::uint64_t count);
// The image scaled down (area average) so that its longer side is at most `longest`; never enlarged.
platform::WindowImage scaled_to_fit(const platform::WindowImage& image, std::uint32_t longest);
// The overlay window's picture written as a PNG (0600, never through a link) into
// VIRETH_SELFTEST_SCRATCH; its path, or none without that folder or when any step fails.
std::optional<std::string> save_overlay_screenshot(const SelftestHost& host, const email::Page& page,
                                                   const email::Item& item, const command::write::WriteSelfTestRecord& report);

// Closes the front window (Command+W, then 0.8 s) when `title` is not empty and the focused
// window's title contains it; otherwise presses nothing.
void close_page_window(const SelftestHost& host, std::string_view title);

// The last component of the page file's name without its last extension.
std::string page_stem(std::string_view file);

}  // namespace vireth::learn_selftest
