// The card's window: a floating panel that never takes the focus by itself, shown as the card
// (420 x 500) or as the pill (240 x 52) on the pointer's screen.
#include "assistant/answer_card/card.h"
#include "core/logging/log.h"

namespace vireth::answer_card {
namespace {

settings::OverlayPosition overlay_edge(const app::AppHandle& app) {
  auto s = app.store().get_settings();
  return s ? s->overlay_position : settings::OverlayPosition::Bottom;
}

void spawn_detached(std::function<void()> body) {
  if (auto& spawn = card_host().spawn) spawn(std::move(body));
}

// Sends the card again while a page that was still loading comes up.
void resend_card_after_create(const app::AppHandle& app) {
  for (const auto wait : {std::chrono::milliseconds(700), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000)}) {
    card_host().clock->sleep_for(wait);
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card) update_answer_card(app, *slot.card);
  }
}

}  // namespace

void spawn_card_thread(std::function<void()> body) { spawn_detached(std::move(body)); }

std::optional<platform::Screen> monitor_under_cursor(const platform::Panels& panels) {
  if (const auto pointer = panels.pointer_logical()) {
    if (const auto screens = panels.screens()) {
      for (const auto& s : *screens) {
        const auto left = static_cast<std::int64_t>(s.x / s.scale), top = static_cast<std::int64_t>(s.y / s.scale);
        const auto w = static_cast<std::int64_t>(s.width / s.scale), h = static_cast<std::int64_t>(s.height / s.scale);
        if (left <= pointer->x && pointer->x < static_cast<double>(left + w) && top <= pointer->y &&
            pointer->y < static_cast<double>(top + h))
          return s;
      }
    }
  }
  return panels.main_screen();
}

std::optional<platform::Point> card_window_position(const platform::Panels& panels, settings::OverlayPosition at) {
  const auto m = monitor_under_cursor(panels);
  if (!m) return std::nullopt;
  const double s = m->scale;
  const double x = m->x / s + (m->width / s - kCardWidth) / 2;
  const double y = at == settings::OverlayPosition::Bottom ? m->y / s + m->height / s - kCardHeight - 15 - 72 - 6
                                                           : m->y / s + 46 + 72 + 6;
  return platform::Point{x, y};
}

std::optional<platform::Point> pill_position(const platform::Panels& panels, settings::OverlayPosition at, double w,
                                             double h) {
  if (auto saved = card_shared().saved_pill_position.get()) return saved;
  const auto m = monitor_under_cursor(panels);
  if (!m) return std::nullopt;
  const double s = m->scale;
  const double x = m->x / s + m->width / s - w - 16;
  const double y = at == settings::OverlayPosition::Bottom ? m->y / s + m->height / s - h - 15 : m->y / s + 46;
  return platform::Point{x, y};
}

void create_answer_card_panel(const app::AppHandle& app) {
  auto* panels = card_host().panels;
  if (!panels || panels->exists(kCardLabel)) return;
  platform::PanelSpec card_panel;
  card_panel.label = std::string(kCardLabel);
  card_panel.title = "Vireth";
  card_panel.width = kCardWidth;
  card_panel.height = kCardHeight;
  const auto at = card_window_position(*panels, overlay_edge(app)).value_or(platform::Point{0, 0});
  card_panel.position = std::pair{at.x, at.y};
  // The panel service makes it hidden, above other windows on every workspace, and never focused
  // or activating the application when it is shown or clicked.
  if (auto made = panels->create_panel(card_panel); !made) {
    VIRETH_ERROR(kLogTarget, "Answer card: the window could not be created: {}", made.error());
    return;
  }
  prevent_panel_activation(kCardLabel);
}

void prevent_panel_activation(std::string_view label) {
  auto* panels = card_host().panels;
  if (!panels || !panels->exists(label)) return;
  VIRETH_INFO(kLogTarget, "Panel {}: prevents-activation is not available here", label);
}

void show_card_window(const app::AppHandle& app, CardForm form) {
  auto& host = card_host();
  auto* panels = host.panels;
  if (!panels) return;
  if (card_shared().card_in_ask_page.load()) {
    if (panels->exists(kCardLabel)) (void)panels->hide(kCardLabel);
    return;
  }
  if (!panels->exists(kCardLabel)) {
    // On the main thread the panel is made here: posting it to this thread and waiting would
    // block the very thread that must make it.
    if (host.on_main_thread()) {
      create_answer_card_panel(app);
    } else {
      (void)host.run_on_main([&app] { create_answer_card_panel(app); }, std::chrono::seconds(3));
    }
    spawn_detached([&app] { resend_card_after_create(app); });
  }
  if (!panels->exists(kCardLabel)) return;
  const auto edge = overlay_edge(app);
  if (form == CardForm::open) {
    (void)panels->set_size(kCardLabel, kCardWidth, kCardHeight);
    if (const auto at = card_window_position(*panels, edge)) (void)panels->set_position(kCardLabel, at->x, at->y);
  } else {
    (void)panels->set_size(kCardLabel, kPillWidth, kPillHeight);
    if (const auto at = pill_position(*panels, edge, kPillWidth, kPillHeight))
      (void)panels->set_position(kCardLabel, at->x, at->y);
  }
  (void)panels->show(kCardLabel);
}

}  // namespace vireth::answer_card
