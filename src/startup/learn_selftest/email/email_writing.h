// The e-mail writing self-test ("email-subject"): every request of the e-mail plan spoken (through
// the self-test transcript) into a local compose page in a browser with two presses of the real
// Talk key; what the Write command put where is read back through accessibility and judged, the
// recording overlay is asked what it said, and one summary line per page is printed. One JSON
// record per run can be appended to VIRETH_SELFTEST_EMAIL_OUT.
//
// The browser is VIRETH_SELFTEST_BROWSER: "Google Chrome" (the default, also when empty) starts
// Google Chrome or else Chromium with the page fields exposed to accessibility in a new window;
// another name is the desktop-file id of the browser to start with the page's file. Never
// through a shell; a file name starting with "-" is passed as "./" and the name.
//
// Thread rules: runs on the runner's thread and blocks it, sleeping on the host's clock between
// steps; key presses run on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/write/write_command.h"
#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/email/plan.h"
#include "startup/learn_selftest/email/readback.h"

namespace vireth::learn_selftest {

inline constexpr const char* kEmailBrowserEnv = "VIRETH_SELFTEST_BROWSER";
// A diagnostic step before each run, for looking at how a page takes pasted or filled text:
// "html", "vireth", "copyonly", "copythen", "sentinelonly", or any other value (a plain paste).
inline constexpr const char* kEmailProbeEnv = "VIRETH_SELFTEST_EMAIL_PROBE";
// Any value: the "copythen" step also pastes once more and says whether the window title changed.
inline constexpr const char* kEmailProbe2Env = "VIRETH_SELFTEST_EMAIL_PROBE2";
inline constexpr std::string_view kClipboardMarker = "vireth-selftest-clipboard";
inline constexpr std::string_view kSenderName = "Benedo";

// The sixteen counts of one page, in the order the summary prints them.
struct EmailPageCounters {
  std::uint64_t runs = 0, not_run = 0, written = 0, subject_box = 0, subject_rules = 0, body = 0,
                no_subject_in_body = 0, detail_kept = 0, no_invented = 0, to_untouched = 0, not_sent = 0,
                focus_back = 0, overlay = 0, overlay_text = 0, overlay_hides = 0, text_once = 0;
  bool operator==(const EmailPageCounters&) const = default;
};

// One more run, and one more of each counter whose key the record holds as JSON true.
void count_email_record(EmailPageCounters& counters, const nlohmann::json& record);
std::string email_page_summary(std::string_view page, const EmailPageCounters& counters);

// The text the overlay should show after the Write command that left `report`.
std::string expected_overlay_text(const command::write::WriteSelfTestRecord& report);

// What a run read back on the page after the Write command reported.
struct ComposeReadings {
  std::vector<std::string> subjects, bodies, tos;
  std::string title;
  FocusedFieldKind kind = FocusedFieldKind::None;
  std::string clipboard;
  std::optional<bool> focus_in_to;
  std::optional<OverlayProbe> overlay;
  bool overlay_hides = false;
  std::optional<std::string> overlay_png;
  std::uint64_t wait_ms = 0;
  // What the probe step saw ("title" and "body"); none without a probe step.
  std::optional<nlohmann::json> probe;
};

// The record of a run on a compose page, judged from the readings.
nlohmann::json compose_record(const email::Page& page, const email::Item& item,
                              const command::write::WriteSelfTestRecord& report, const ComposeReadings& read);
// The record of a run on a text-area page whose first text area reads `area`.
nlohmann::json textarea_record(const email::Page& page, const email::Item& item,
                               const command::write::WriteSelfTestRecord& report, std::string_view area,
                               const std::optional<OverlayProbe>& overlay, const std::optional<std::string>& png,
                               std::uint64_t wait_ms);
// The record of a run whose Write command did not report in time.
nlohmann::json timed_out_record(const email::Page& page, const email::Item& item, std::uint64_t wait_ms);

// The part of a window title between its last "[" and the next "]" (the whole title without a "[").
std::string bracketed_part(std::string_view title);

// The probe step `name` on the page of `pid` in front: its keys, fills and result lines, then
// what the page shows; the caller reloads the page.
nlohmann::json run_probe_step(const SelftestHost& host, std::string_view name, std::int32_t pid, bool second_paste);

// One run of `item` on its page in front; none when the run could not start.
std::optional<nlohmann::json> probe_email_page_run(const SelftestHost& host, const email::Page& page,
                                                   const email::Item& item, const KeyChord& talk);

void run_email_selftest(const SelftestHost& host);

}  // namespace vireth::learn_selftest
