// The tray's icon states, its menu and the menu's actions.
#include "dictation/tray/tray.h"

#include <cmath>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/logging/log.h"
#include "history/history_manager/history_manager.h"
#include "history/history_manager/sql.h"
#include "platform/png_image.h"
#include "dictation/tray_i18n/tray_i18n.h"

namespace vireth::tray {
namespace {

constexpr std::string_view kStateFileNames[] = {"idle", "recording", "transcribing"};
constexpr std::string_view kResourcePrefix = "resources/";

bool is_unicode_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text without Unicode white space at both ends is empty (ASCII spaces and the other
// white-space characters of UTF-8: U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
bool blank_text(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_unicode_space(c)) {
      ++i;
      continue;
    }
    const auto rest = text.substr(i);
    static constexpr std::string_view kSpaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                   "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                                   "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    bool space = false;
    for (auto s : kSpaces) {
      if (rest.starts_with(s)) {
        i += s.size();
        space = true;
        break;
      }
    }
    if (!space) return false;
  }
  return true;
}

}  // namespace

std::string_view debug_name(TrayIconState state) {
  switch (state) {
    case TrayIconState::Recording: return "Recording";
    case TrayIconState::Transcribing: return "Transcribing";
    case TrayIconState::Idle: break;
  }
  return "Idle";
}

std::string tray_icon_path(TrayIconState state, bool dark) {
  return fmt::format("resources/tray_{}{}.png", kStateFileNames[static_cast<std::size_t>(state) % 3], dark ? "_dark" : "");
}

std::string pulse_frame_path(std::size_t index) { return fmt::format("resources/tray_pulse_{}.png", index); }

std::expected<std::filesystem::path, std::string> resolve_resource(const std::filesystem::path& resources_dir,
                                                                   std::string_view path) {
  if (resources_dir.empty()) return std::unexpected(std::string("the resource folder is unknown"));
  if (!path.starts_with(kResourcePrefix)) return std::unexpected(fmt::format("not a resource path: {}", path));
  const auto resolved = resources_dir / path.substr(kResourcePrefix.size());
  std::error_code ec;
  if (!std::filesystem::exists(resolved, ec)) return std::unexpected(fmt::format("{} does not exist", resolved.string()));
  return resolved;
}

std::uint8_t level_frame_for_mean(double mean) {
  if (std::isnan(mean)) return 5;
  constexpr double kBounds[] = {0.28, 0.36, 0.46, 0.58, 0.70};
  for (std::uint8_t i = 0; i < 5; ++i)
    if (mean < kBounds[i]) return i;
  return 5;
}

TrayPulseSignals& tray_pulse_signals() {
  static TrayPulseSignals signals;
  return signals;
}

std::string tray_title() { return fmt::format("Vireth v{}", settings::kAppVersion); }

std::vector<platform::TrayMenuEntry> tray_menu_entries(TrayIconState state, std::optional<std::string_view> language) {
  auto texts = tray_i18n::tray_menu_texts(language);
  if (texts.show_last_answer.empty()) texts.show_last_answer = tray_i18n::tray_menu_texts("en").show_last_answer;
  using Entry = platform::TrayMenuEntry;
  const Entry separator{.separator = true};
  std::vector<Entry> menu;
  menu.push_back({.id = "version", .label = tray_title(), .enabled = false});
  menu.push_back(separator);
  if (state != TrayIconState::Idle) {
    menu.push_back({.id = "cancel", .label = texts.cancel});
    menu.push_back(separator);
  }
  menu.push_back({.id = "copy_last_transcript", .label = texts.copy_last_transcript});
  menu.push_back({.id = "fix_last_dictation", .label = texts.fix_last_dictation});
  menu.push_back({.id = "show_last_answer", .label = texts.show_last_answer});
  menu.push_back(separator);
  // No key chords beside Settings and Quit: a tray menu here cannot take them, and no window of
  // the program binds them.
  menu.push_back({.id = "open_main_window", .label = texts.open_main_window});
  menu.push_back({.id = "settings", .label = texts.settings});
  menu.push_back({.id = "check_updates", .label = texts.check_updates});
  menu.push_back(separator);
  menu.push_back({.id = "quit", .label = texts.quit});
  return menu;
}

std::expected<std::optional<history::HistoryEntry>, std::string> latest_history_entry(const std::filesystem::path& db) {
  auto connection = history::open_connection(db);
  if (!connection) return std::unexpected(connection.error());
  auto entry = history::query_history_row(
      connection->get(), history::select_history_rows_sql("WHERE transcription_text != ''\nORDER BY timestamp DESC\nLIMIT 1"),
      {});
  if (!entry) {
    if (entry.error() == history::kNoRowsError) return std::optional<history::HistoryEntry>();
    return std::unexpected(entry.error());
  }
  return std::optional<history::HistoryEntry>(std::move(*entry));
}

TrayService::TrayService(TrayHost host, TrayPulseSignals& signals) : host_(std::move(host)), signals_(signals) {}

TrayService::~TrayService() { stop_pulse(); }

bool TrayService::tray_uses_dark_icons() const { return host_.main_theme() == std::optional(platform::Theme::Light); }

std::expected<platform::TrayImage, std::string> TrayService::read_icon(TrayIconState state) const {
  const auto path = tray_icon_path(state, tray_uses_dark_icons());
  const auto resolved = resolve_resource(host_.resources_dir, path);
  if (!resolved) return std::unexpected(resolved.error());
  return platform::read_png(*resolved);
}

std::expected<void, std::string> TrayService::create_tray() {
  platform::TraySpec spec;
  if (auto icon = read_icon(TrayIconState::Idle)) spec.icon = std::move(*icon);
  else VIRETH_ERROR(kTrayTarget, "tray icon unavailable: {}", icon.error());
  spec.tooltip = tray_title();
  spec.on_menu = [this](std::string_view id) { tray_menu_event(id); };
  spec.on_note = [](std::string_view note) { VIRETH_WARN(kTrayTarget, "{}", note); };
  if (auto made = host_.tray->create(std::move(spec)); !made) return made;
  (void)host_.tray->set_icon_as_template(true);
  stop_->store(false);
  pulse_running_.store(true);
  try {
    std::thread([this, stop = stop_] { pulse_thread(stop); }).detach();
  } catch (const std::system_error& e) {
    pulse_running_.store(false);
    VIRETH_ERROR(kPulseTarget, "tray pulse thread not started: {}", e.what());
  }
  build_tray_menu(TrayIconState::Idle, std::nullopt);
  return {};
}

void TrayService::update_tray_icon(TrayIconState state) {
  auto& clock = *host_.clock;
  auto t = clock.now();
  // The cells first: a pulse frame or settle carried out after this change sees them and stands
  // back (the tray's changes are carried out in order).
  signals_.recording.store(state == TrayIconState::Recording);
  signals_.state.store(state);
  if (pulse_registered_.load()) unpark();
  if (auto icon = read_icon(state)) (void)host_.tray->set_icon(*icon);
  else VIRETH_WARN(kTrayTarget, "tray icon unavailable: {}", icon.error());
  const auto set_icon = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - t);
  t = clock.now();
  build_tray_menu(state, std::nullopt);
  const auto menu = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - t);
  VIRETH_DEBUG(kTrayTarget, "tray icon change ({}): set_icon={} menu={}", debug_name(state), set_icon, menu);
}

void TrayService::build_tray_menu(TrayIconState state, std::optional<std::string_view> language) {
  const auto settings = host_.settings();
  const std::string chosen = language ? std::string(*language) : settings.app_language;
  (void)host_.tray->set_menu(tray_menu_entries(state, chosen));
  (void)host_.tray->set_icon_as_template(true);
  (void)host_.tray->set_tooltip(tray_title());
}

void TrayService::tray_menu_event(std::string_view id) {
  if (id == "open_main_window") {
    host_.show_main_window();
  } else if (id == "settings") {
    host_.show_main_window();
    host_.send_open_settings();
  } else if (id == "check_updates") {
    host_.show_main_window();
    host_.send_check_for_updates();
  } else if (id == "copy_last_transcript") {
    copy_last_transcript();
  } else if (id == "fix_last_dictation") {
    host_.open_fix_panel();
  } else if (id == "show_last_answer") {
    try {
      std::thread([open = host_.answer_card_open, notify = host_.notify] {
        if (open()) return;
        VIRETH_INFO("vireth_app_lib::answer_card", "Answer card: no answer to show");
        // The click must not go unanswered.
        notify("Vireth", kNoAnswerText);
      }).detach();
    } catch (const std::system_error& e) {
      VIRETH_ERROR(kTrayTarget, "answer card not opened: {}", e.what());
    }
  } else if (id == "cancel") {
    host_.cancel_current_operation();
  } else if (id == "quit") {
    host_.quit();
  }
}

void TrayService::copy_last_transcript() {
  const auto entry = latest_history_entry(host_.history_db);
  if (!entry) {
    VIRETH_ERROR(kTrayTarget, "Failed to fetch last completed transcription entry: {}", entry.error());
    return;
  }
  if (!*entry) {
    VIRETH_WARN(kTrayTarget, "No completed transcription history entries available for tray copy.");
    return;
  }
  const auto& row = **entry;
  const std::string& text = row.post_processed_text ? *row.post_processed_text : row.transcription_text;
  if (blank_text(text)) {
    VIRETH_WARN(kTrayTarget, "Last completed transcription is empty; skipping tray copy.");
    return;
  }
  if (auto copied = host_.write_clipboard(text); !copied)
    VIRETH_ERROR(kTrayTarget, "Failed to copy last transcript to clipboard: {}", copied.error());
  else
    VIRETH_INFO(kTrayTarget, "Copied last transcript to clipboard via tray.");
}

void reset_on_theme_change(platform::Panels& panels, TrayService& tray) {
  panels.on_theme_changed([&tray] { tray.update_tray_icon(TrayIconState::Idle); });
}

}  // namespace vireth::tray
