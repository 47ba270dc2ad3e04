// The e-mail writing self-test (see email_writing.h).
#include "startup/learn_selftest/email/email_writing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "assistant/answer_card/field_snapshot.h"
#include "assistant/command/insertion_world.h"
#include "assistant/write/compose.h"
#include "assistant_text/subject/subject_check.h"
#include "assistant_text/subject/subject_lines.h"
#include "learning/learn/scripted_transcript.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"
#include "startup/learn_selftest/email/email_text.h"
#include "text/invented_details.h"
#include "text/lost_details.h"
#include "text/utf8_chars.h"
#include "textops/pasteboard.h"
#include "textops/selection.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using command::write::WriteSelfTestRecord;
using nlohmann::json;

constexpr auto kTitlePoll = 150ms;
constexpr std::int64_t kOpenSeconds = 9;
constexpr auto kAfterOpen = 1200ms;
constexpr auto kAfterReload = 1800ms;
constexpr auto kRecordingPoll = 50ms;
constexpr std::int64_t kRecordingSeconds = 2;
constexpr auto kRecordFor = 900ms;
constexpr auto kAfterCancel = 800ms;
constexpr auto kReportPoll = 100ms;
constexpr auto kReportWait = 90s;
constexpr auto kBeforeProbe = 700ms;
constexpr auto kAfterProbe = 500ms;
constexpr auto kAfterJ = 500ms;
constexpr std::size_t kBodyStart = 40;
constexpr auto kProbeHtmlWait = 60ms;
constexpr auto kProbeAfterCopy = 1500ms;
constexpr auto kProbeCopyWait = 150ms;
constexpr auto kProbeSentinelHold = 300ms;
constexpr auto kProbeSecondPaste = 900ms;
constexpr auto kAfterProbeStep = 700ms;
constexpr std::string_view kProbeWords = "Probe words here.";
constexpr std::string_view kProbeBody = "Hi Wendal,\n\nProbe words here.\n\nBest regards,\nBenedo";
constexpr std::string_view kProbeSubject = "Probe subject line here";

std::string fold(std::string_view text) { return answer_card::fold_alnum(text); }

// The first `count` characters of `text`.
std::string first_chars(std::string_view text, std::size_t count) {
  auto scalars = text::to_scalars(text);
  if (scalars.size() > count) scalars.resize(count);
  return text::from_scalars(scalars);
}

std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

const std::string& at_or_empty(const std::vector<std::string>& list, std::size_t index) {
  static const std::string empty;
  return index < list.size() ? list[index] : empty;
}

bool blank(std::string_view text) { return text::is_blank(text); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

json overlay_line(const std::optional<OverlayProbe>& probe) { return probe ? json(probe->text) : json(nullptr); }
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<std::string> front_title(const SelftestHost& host) { return focused_window_title(host.platform->desktop()); }

bool title_shows(const SelftestHost& host, std::string_view page_title) {
  if (page_title.empty()) return false;
  const auto title = front_title(host);
  return title && contains(*title, page_title);
}

std::int64_t whole_seconds(runtime::Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }
std::uint64_t whole_ms(runtime::Clock::duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// Starts the browser on the page's file; false when it cannot be started.
bool start_browser(const SelftestHost& host, const email::Page& page) {
  const char* set = std::getenv(kEmailBrowserEnv);
  const std::string browser = set && *set ? set : "Google Chrome";
  auto& opener = host.platform->opener();
  if (browser == "Google Chrome") {
    std::error_code ignored;
    const auto absolute = std::filesystem::absolute(page.file, ignored);
    std::vector<std::string> args = kChromeFlags;
    args.push_back(file_address(absolute.empty() ? std::filesystem::path(page.file) : absolute));
    return opener.launch_application(kChromeBrowsers, args).has_value();
  }
  const std::vector<std::string> ids = {browser};
  const std::vector<std::string> args = {page.file.starts_with('-') ? "./" + page.file : page.file};
  return opener.launch_application(ids, args).has_value();
}

// Watches the front window until its title holds the page's title (then 1.2 s more).
bool wait_page_in_front(const SelftestHost& host, const email::Page& page) {
  const auto start = host.clock->now();
  for (;;) {
    if (title_shows(host, page.title)) {
      host.clock->sleep_for(kAfterOpen);
      return true;
    }
    if (whole_seconds(host.clock->now() - start) > kOpenSeconds) return false;
    host.clock->sleep_for(kTitlePoll);
  }
}

// The Talk key's chord from the settings; none without a parsable "command" binding.
std::optional<KeyChord> talk_chord(const SelftestHost& host) {
  if (!host.app) return std::nullopt;
  const auto settings = host.app->store().get_settings();
  if (!settings) return std::nullopt;
  const auto it = settings->bindings.find("command");
  if (it == settings->bindings.end()) return std::nullopt;
  return parse_key_combo(it->second.current_binding);
}

std::optional<WriteSelfTestRecord> report_after(std::uint64_t count) {
  auto report = command::write::write_selftest_record().copy();
  if (report.count <= count) return std::nullopt;
  return report;
}

std::string clipboard_text(const SelftestHost& host) {
  return textops::pasteboard_plain_text(host.platform->pasteboard()).value_or("");
}

bool subject_box_check(const email::Page& page, const WriteSelfTestRecord& report, const ComposeReadings& read,
                       const std::string& subject_read) {
  if (!page.box) return report.subject_status != "added" && fold(read.clipboard) == fold(report.subject);
  if (!page.subject0.empty()) return subject_read == page.subject0 && report.subject_status == "kept";
  if (report.subject_status != "added") return false;
  const std::string folded = fold(report.subject);
  if (folded.empty() || fold(subject_read) != folded) return false;
  return !page.two || (!read.subjects.empty() && read.subjects.front().empty());
}

bool no_subject_in_body(const WriteSelfTestRecord& report, std::string_view body_read) {
  std::string_view first = body_read.substr(0, body_read.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (text::lowercase_full(first).starts_with("subject")) return false;
  return !fold(body_read).starts_with(fold(report.subject));
}

// Fills the compose window in front as the Write command does; the subject box's fill name.
std::string probe_fill(const SelftestHost& host) {
  auto* keys = host.key_simulator();
  if (!keys) return std::string(command::write::subject_status_name(command::write::SubjectStatus::NoBox));
  command::write::PasteServices paste{*host.platform, *keys, command::insertion_records(), *host.clock};
  if (host.app)
    if (const auto settings = host.app->store().get_settings()) paste.paste_method = settings->paste_method;
  const auto composed = command::write::compose_into_mail(paste, kProbeBody, kProbeSubject, command::AppKind::Email);
  return std::string(command::write::subject_status_name(composed.subject));
}

// Copies the selection under the simulator's lock, as the Write command reads a selection, and
// gives the clipboard back.
void probe_copy_like_write(const SelftestHost& host) {
  auto* keys = host.key_simulator();
  if (!keys) return;
  std::lock_guard lock(keys->mutex);
  if (!keys->keyboard) return;
  auto& pasteboard = host.platform->pasteboard();
  textops::note_last_paste_instant();
  textops::PasteboardRestore restore;
  (void)textops::copy_selection(*keys->keyboard, pasteboard, restore, kProbeCopyWait);
  textops::restore_pasteboard_if_unchanged(pasteboard, std::move(restore));
}

void probe_paste_words(const SelftestHost& host, bool with_html) {
  const std::optional<std::string> html =
      with_html ? std::optional<std::string>("<meta charset=\"utf-8\"><span>" + std::string(kProbeWords) + "</span>") : std::nullopt;
  (void)textops::write_text_to_pasteboard(host.platform->pasteboard(), kProbeWords, html, std::nullopt, false);
  host.clock->sleep_for(kProbeHtmlWait);
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::Paste});
}

}  // namespace

std::string bracketed_part(std::string_view title) {
  const auto open = title.rfind('[');
  if (open == std::string_view::npos) return std::string(title);
  const auto rest = title.substr(open + 1);
  return std::string(rest.substr(0, rest.find(']')));
}

json run_probe_step(const SelftestHost& host, std::string_view name, std::int32_t pid, bool second_paste) {
  auto& clock = *host.clock;
  if (name == "vireth") {
    selftest_log("probe vireth fill=" + probe_fill(host));
  } else if (name == "copyonly" || name == "sentinelonly") {
    if (name == "copyonly") {
      run_key_action(host, KeyAction{.kind = KeyAction::Kind::Copy});
    } else {
      auto& pasteboard = host.platform->pasteboard();
      const auto saved = textops::snapshot_pasteboard(pasteboard);
      (void)textops::write_text_to_pasteboard(pasteboard, textops::probe_text(), std::nullopt, std::nullopt, false);
      clock.sleep_for(kProbeSentinelHold);
      (void)textops::write_pasteboard(pasteboard, saved);
    }
    clock.sleep_for(kProbeAfterCopy);
    selftest_log(fmt::format("probe {} fill={}", name, probe_fill(host)));
  } else if (name == "copythen") {
    probe_copy_like_write(host);
    clock.sleep_for(kProbeAfterCopy);
    selftest_log("probe copythen fill=" + probe_fill(host));
    if (second_paste) {
      const std::string before = front_title(host).value_or("");
      run_key_action(host, KeyAction{.kind = KeyAction::Kind::Paste});
      clock.sleep_for(kProbeSecondPaste);
      const std::string after = front_title(host).value_or("");
      selftest_log(fmt::format("probe second paste: title before {} after {}", bracketed_part(before), bracketed_part(after)));
    }
  } else {
    probe_paste_words(host, name == "html");
  }
  clock.sleep_for(kAfterProbeStep);
  return {{"title", front_title(host).value_or("")}, {"body", fields_by_name(host, pid, "body")}};
}

void count_email_record(EmailPageCounters& c, const json& record) {
  ++c.runs;
  const auto yes = [&record](const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>() ? 1U : 0U;
  };
  c.written += yes("written");
  c.subject_box += yes("subject_box");
  c.subject_rules += yes("subject_rules");
  c.body += yes("body");
  c.no_subject_in_body += yes("no_subject_in_body");
  c.detail_kept += yes("detail_kept");
  c.no_invented += yes("no_invented");
  c.to_untouched += yes("to_untouched");
  c.not_sent += yes("not_sent");
  c.focus_back += yes("focus_back");
  c.overlay += yes("overlay");
  c.overlay_text += yes("overlay_text_ok");
  c.overlay_hides += yes("overlay_hides");
  c.text_once += yes("text_once");
}

std::string email_page_summary(std::string_view page, const EmailPageCounters& c) {
  return fmt::format(
      "Email subject: {} runs={} not_run={} written={} subject_box={} subject_rules={} body={} no_subject_in_body={} "
      "detail_kept={} no_invented={} to_untouched={} not_sent={} focus_back={} overlay={} overlay_text={} "
      "overlay_hides={} text_once={}",
      page, c.runs, c.not_run, c.written, c.subject_box, c.subject_rules, c.body, c.no_subject_in_body, c.detail_kept,
      c.no_invented, c.to_untouched, c.not_sent, c.focus_back, c.overlay, c.overlay_text, c.overlay_hides, c.text_once);
}

std::string expected_overlay_text(const WriteSelfTestRecord& report) {
  if (report.subject_status == "not_read_back" || report.subject_status == "no_box") return "Subject copied";
  if (report.to_status == "focused") {
    if (const auto name = text::subject::greeting_name(report.text))
      return fmt::format("Email written Now add {}'s email address, then press Send.", *name);
    return "Email written Now add who it's to, then press Send.";
  }
  if (report.to_status == "filled") return "Email ready Check it, then press Send.";
  return "Email written";
}

json compose_record(const email::Page& page, const email::Item& item, const WriteSelfTestRecord& report,
                    const ComposeReadings& read) {
  const std::size_t two = page.two ? 1 : 0;
  const std::string& subject_read = at_or_empty(read.subjects, two);
  const std::string& body_read = at_or_empty(read.bodies, two);

  bool subject_rules = false;
  if (const auto dictated = text::subject::dictated_subject(item.request)) {
    subject_rules = report.subject == *dictated;
  } else {
    subject_rules = text::subject::check_subject_line(report.subject, item.request, kSenderName).empty();
  }

  const std::string body_start = first_chars(fold(report.text), kBodyStart);
  const std::string folded_body_read = fold(body_read);
  bool body = !blank(body_read) && contains(folded_body_read, body_start);
  if (page.two) body = body && !read.bodies.empty() && blank(read.bodies.front());

  const auto invented = text::invented_details(item.request, kSenderName, body_read);
  const bool to_untouched = std::all_of(read.tos.begin(), read.tos.end(), [&page](const std::string& to) {
    return text::trim_white_space(to) == text::trim_white_space(page.to0);
  });
  const bool not_sent = read.title.size() < 4 || !read.title.starts_with("SENT");
  const bool in_to = read.focus_in_to.value_or(false);
  bool focus_back = false;
  if (!page.box || !page.to0.empty()) {
    focus_back = read.kind == FocusedFieldKind::Body && !in_to;
  } else if (report.to_status == "focused") {
    focus_back = in_to;
  }
  const std::string expected = expected_overlay_text(report);
  const bool overlay_text_ok = read.overlay && read.overlay->shown &&
                               (read.overlay->text == expected || (expected.size() <= 19 && contains(read.overlay->text, expected)));

  return {
      {"page", page_stem(page.file)},
      {"focus0", page.focus},
      {"id", item.id},
      {"request", item.request},
      {"written", report.inserted},
      {"fill", report.subject_status},
      {"inline", report.subject_in_body},
      {"outcome", report.outcome},
      {"subject", report.subject},
      {"subject_read", subject_read},
      {"subject_box", subject_box_check(page, report, read, subject_read)},
      {"subject_rules", subject_rules},
      {"body_read", body_read},
      {"body", body},
      {"no_subject_in_body", no_subject_in_body(report, body_read)},
      {"detail_kept", text::lost_details(item.request, body_read).empty()},
      {"invented", invented},
      {"no_invented", invented.empty()},
      {"to_untouched", to_untouched},
      {"not_sent", not_sent},
      {"focus_back", focus_back},
      {"overlay", report.outcome == "email_written"},
      {"overlay_line", overlay_line(read.overlay)},
      {"overlay_expected", expected},
      {"overlay_text_ok", overlay_text_ok},
      {"overlay_hides", read.overlay_hides},
      {"overlay_png", optional_text(read.overlay_png)},
      {"to", report.to_status},
      {"focus_in_to", read.focus_in_to ? json(*read.focus_in_to) : json(nullptr)},
      {"text_once", !body_start.empty() && occurrences(folded_body_read, body_start) == 1},
      {"wait_ms", read.wait_ms},
      {"title", read.title},
      {"probe", read.probe ? *read.probe : json(nullptr)},
  };
}

json textarea_record(const email::Page& page, const email::Item& item, const WriteSelfTestRecord& report,
                     std::string_view area, const std::optional<OverlayProbe>& overlay,
                     const std::optional<std::string>& png, std::uint64_t wait_ms) {
  const std::string start = first_chars(fold(report.text), kBodyStart);
  const std::string folded = fold(area);
  return {
      {"page", page_stem(page.file)},
      {"id", item.id},
      {"request", item.request},
      {"written", report.inserted},
      {"outcome", report.outcome},
      {"text", report.text},
      {"read", area},
      {"body", contains(folded, start)},
      {"text_once", !start.empty() && occurrences(folded, start) == 1},
      {"subject_box", true},
      {"subject_rules", true},
      {"no_subject_in_body", true},
      {"detail_kept", true},
      {"no_invented", true},
      {"to_untouched", true},
      {"not_sent", true},
      {"focus_back", true},
      {"overlay_text_ok", true},
      {"overlay_hides", true},
      {"overlay", report.outcome == "written"},
      {"overlay_line", overlay_line(overlay)},
      {"overlay_png", optional_text(png)},
      {"wait_ms", wait_ms},
  };
}

json timed_out_record(const email::Page& page, const email::Item& item, std::uint64_t wait_ms) {
  json record = {{"page", page_stem(page.file)}, {"id", item.id}, {"written", false}, {"wait_ms", wait_ms}};
  if (page.kind != "textarea") record["request"] = item.request;
  return record;
}

std::optional<json> probe_email_page_run(const SelftestHost& host, const email::Page& page, const email::Item& item,
                                         const KeyChord& talk) {
  auto& clock = *host.clock;
  if (!title_shows(host, page.title)) return std::nullopt;
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::Reload});
  clock.sleep_for(kAfterReload);
  if (!title_shows(host, page.title)) return std::nullopt;
  const auto owner = host.platform->desktop().front_window_owner();
  if (!owner || owner->pid <= 0) return std::nullopt;
  const std::int32_t pid = owner->pid;
  std::optional<json> probe;
  if (const char* step = std::getenv(kEmailProbeEnv)) {
    probe = run_probe_step(host, step, pid, std::getenv(kEmailProbe2Env) != nullptr);
    run_key_action(host, KeyAction{.kind = KeyAction::Kind::Reload});
    clock.sleep_for(kAfterReload);
    if (!title_shows(host, page.title)) return std::nullopt;
  }

  const std::uint64_t count = command::write::write_selftest_record().copy().count;
  (void)textops::write_text_to_pasteboard(host.platform->pasteboard(), kClipboardMarker, std::nullopt, std::nullopt, false);
  learn::set_selftest_transcript(item.request);
  const auto not_run = [] {
    learn::set_selftest_transcript(std::nullopt);
    return std::optional<json>();
  };
  if (!press_binding_and_time(host, "command", talk)) return not_run();
  const auto recording_start = clock.now();
  while (!host.is_recording()) {
    if (whole_seconds(clock.now() - recording_start) > kRecordingSeconds) return not_run();
    clock.sleep_for(kRecordingPoll);
  }
  clock.sleep_for(kRecordFor);
  if (!press_binding_and_time(host, "command", talk)) {
    host.cancel_current_operation();
    clock.sleep_for(kAfterCancel);
    return not_run();
  }
  const auto wait_start = clock.now();
  std::optional<WriteSelfTestRecord> report;
  for (;;) {
    report = report_after(count);
    if (report || clock.now() - wait_start > kReportWait) break;
    clock.sleep_for(kReportPoll);
  }
  learn::set_selftest_transcript(std::nullopt);
  const std::uint64_t wait_ms = whole_ms(clock.now() - wait_start);

  clock.sleep_for(kBeforeProbe);
  const auto overlay = probe_overlay(host);
  const auto png = report ? save_overlay_screenshot(host, page, item, *report) : std::nullopt;
  clock.sleep_for(kAfterProbe);
  if (!report) return timed_out_record(page, item, wait_ms);

  if (page.kind == "textarea") {
    const auto areas = fields_by_name(host, pid, "textarea");
    return textarea_record(page, item, *report, at_or_empty(areas, 0), overlay, png, wait_ms);
  }
  ComposeReadings read;
  read.subjects = fields_by_name(host, pid, "subject");
  read.bodies = fields_by_name(host, pid, "body");
  read.tos = fields_by_name(host, pid, "to");
  read.title = front_title(host).value_or("");
  read.kind = focused_field_kind(host, pid);
  read.clipboard = clipboard_text(host);
  read.focus_in_to = focus_in_recipient(host, pid);
  read.overlay = overlay;
  read.overlay_png = png;
  read.wait_ms = wait_ms;
  read.probe = std::move(probe);
  if (report->to_status == "focused") {
    run_key_action(host, KeyAction{.kind = KeyAction::Kind::LetterJ});
    clock.sleep_for(kAfterJ);
    const auto again = probe_overlay(host);
    read.overlay_hides = again && !again->shown;
  } else {
    const auto again = probe_overlay(host);
    read.overlay_hides = again && again->shown;
  }
  return compose_record(page, item, *report, read);
}

void run_email_selftest(const SelftestHost& host) {
  const auto pages_text = email::selftest_document(email::kPagesEnv);
  const auto pages = pages_text ? email::parse_email_selftest_pages(*pages_text) : std::unexpected(std::string());
  if (!pages) return selftest_log("Email subject: not_run=all (no pages)");
  const auto plan_text = email::selftest_document(email::kPlanEnv);
  const auto plan = plan_text ? email::parse_email_selftest_plan(*plan_text) : std::unexpected(std::string());
  if (!plan) return selftest_log("Email subject: not_run=all (no plan)");
  const char* out_path = std::getenv(kEmailOutEnv);
  const ResultFile out = out_path ? open_appending(out_path) : nullptr;  // none: no records
  const auto talk = talk_chord(host);
  if (!talk) return selftest_log("Email subject: not_run=all (no Talk key)");

  std::vector<std::pair<std::string, EmailPageCounters>> counters;  // in the order first met
  const auto counters_of = [&counters](const std::string& name) -> EmailPageCounters& {
    for (auto& [page, c] : counters)
      if (page == name) return c;
    return counters.emplace_back(name, EmailPageCounters{}).second;
  };
  std::optional<std::string> open_title;  // the page window left open by an earlier item

  for (const auto& item : *plan) {
    const auto found = pages->find(item.page);
    if (found == pages->end()) {
      selftest_log(fmt::format("Email subject: {} not_run=all (unknown page)", item.page));
      continue;
    }
    const email::Page& page = found->second;
    EmailPageCounters& c = counters_of(item.page);
    if (open_title && *open_title != page.title) {
      close_page_window(host, *open_title);
      open_title.reset();
    }
    if (!open_title) {
      if (!start_browser(host, page) || !wait_page_in_front(host, page)) {
        selftest_log(fmt::format("Email subject: {} open=failed", item.page));
        c.not_run += item.runs;
        continue;
      }
      open_title = page.title;
    }
    for (std::uint64_t n = 1; n != 0 && n <= item.runs; ++n) {
      const auto record = probe_email_page_run(host, page, item, *talk);
      if (!record) {
        ++c.not_run;
        continue;
      }
      count_email_record(c, *record);
      if (out) {
        json line = *record;
        line["run"] = n;
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        (void)std::fwrite(text.data(), 1, text.size(), out.get());
        (void)std::fflush(out.get());
      }
    }
  }
  if (open_title) close_page_window(host, *open_title);
  for (const auto& [page, c] : counters) selftest_log(email_page_summary(page, c));
}

}  // namespace vireth::learn_selftest
