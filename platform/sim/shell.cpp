// The simulated panels and status item (see sim_shell.h).
#include "platform/sim_shell.h"

#include <cmath>
#include <cstdio>

namespace vireth::platform {
namespace {

std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

std::unexpected<std::string> no_panel(std::string_view label) {
  return std::unexpected(cat({"no panel with the label ", label}));
}

}  // namespace

std::expected<void, std::string> SimPanels::create_panel(const PanelSpec& spec) {
  std::lock_guard lock(mutex_);
  if (create_fails_) return std::unexpected(std::string("the panel cannot be made"));
  if (panels_.contains(spec.label)) return std::unexpected(cat({"the label ", spec.label, " is taken"}));
  PanelState state{spec, spec.width, spec.height, 0, 0, false, false};
  if (spec.position) std::tie(state.x, state.y) = *spec.position;
  panels_.emplace(spec.label, state);
  steps_.push_back(cat({"create ", spec.label}));
  return {};
}

bool SimPanels::exists(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return panels_.contains(label);
}

std::expected<void, std::string> SimPanels::set_size(std::string_view label, double width, double height) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  it->second.width = width;
  it->second.height = height;
  steps_.push_back(cat({"set_size ", label, " ", num(width), "x", num(height)}));
  return {};
}

std::expected<void, std::string> SimPanels::set_position(std::string_view label, double x, double y) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  it->second.x = x;
  it->second.y = y;
  steps_.push_back(cat({"set_position ", label, " ", num(x), ",", num(y)}));
  return {};
}

std::expected<void, std::string> SimPanels::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  it->second.visible = true;
  steps_.push_back(cat({"show ", label}));
  return {};
}

std::expected<void, std::string> SimPanels::begin_move_drag(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  if (!it->second.visible) return std::unexpected(cat({"the panel ", label, " is hidden"}));
  steps_.push_back(cat({"move_drag ", label}));
  return {};
}

std::expected<void, std::string> SimPanels::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  it->second.visible = false;
  it->second.key = false;
  steps_.push_back(cat({"hide ", label}));
  return {};
}

std::expected<void, std::string> SimPanels::set_key_window(std::string_view label, bool key) {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  if (key && !it->second.visible) return std::unexpected(cat({"the panel ", label, " is not shown"}));
  it->second.key = key;
  steps_.push_back(cat({"key_window ", label, key ? " on" : " off"}));
  return {};
}

std::expected<bool, std::string> SimPanels::is_visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  return it->second.visible;
}

// The panel lies on the screen that holds its top left; physical = logical × that scale.
double SimPanels::scale_at(double x, double y) const {
  for (const auto& s : screens_) {
    const double left = s.x / s.scale, top = s.y / s.scale;
    if (x >= left && x < left + s.width / s.scale && y >= top && y < top + s.height / s.scale) return s.scale;
  }
  return 1.0;
}

std::expected<PhysicalRect, std::string> SimPanels::outer_frame(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  const double scale = scale_at(it->second.x, it->second.y);
  const auto& p = it->second;
  return PhysicalRect{static_cast<std::int32_t>(std::lround(p.x * scale)), static_cast<std::int32_t>(std::lround(p.y * scale)),
                      static_cast<std::uint32_t>(std::lround(p.width * scale)),
                      static_cast<std::uint32_t>(std::lround(p.height * scale))};
}

std::expected<Point, std::string> SimPanels::inner_position(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  if (const auto set = facts_.find(label); set != facts_.end()) {
    if (!set->second.inner_position) return std::unexpected(std::string("the panel has no window yet"));
    return *set->second.inner_position;
  }
  const double scale = scale_at(it->second.x, it->second.y);
  return Point{it->second.x * scale, it->second.y * scale};
}

std::expected<double, std::string> SimPanels::scale_factor(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  if (const auto set = facts_.find(label); set != facts_.end()) {
    if (!set->second.scale) return std::unexpected(std::string("the scale cannot be read"));
    return *set->second.scale;
  }
  return scale_at(it->second.x, it->second.y);
}

std::expected<bool, std::string> SimPanels::is_key_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return no_panel(label);
  return it->second.key;
}

void SimPanels::set_window_facts(std::string label, std::optional<Point> inner_position, std::optional<double> scale) {
  std::lock_guard lock(mutex_);
  facts_[std::move(label)] = {inner_position, scale};
}

std::expected<std::vector<Screen>, std::string> SimPanels::screens() const {
  std::lock_guard lock(mutex_);
  if (screens_fail_) return std::unexpected(std::string("the screens cannot be read"));
  return screens_;
}

std::optional<Screen> SimPanels::main_screen() const {
  std::lock_guard lock(mutex_);
  if (main_) return *main_;
  if (screens_.empty()) return std::nullopt;
  return screens_.front();
}

std::optional<Point> SimPanels::pointer_logical() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

std::optional<Point> SimPanels::pointer_physical() const {
  std::lock_guard lock(mutex_);
  if (!pointer_) return std::nullopt;
  for (const auto& s : screens_) {
    const double left = s.x / s.scale, top = s.y / s.scale;
    if (pointer_->x >= left && pointer_->x < left + s.width / s.scale && pointer_->y >= top &&
        pointer_->y < top + s.height / s.scale)
      return Point{pointer_->x * s.scale, pointer_->y * s.scale};
  }
  return pointer_;
}

std::optional<Theme> SimPanels::theme(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = themes_.find(label);
  if (it == themes_.end()) return std::nullopt;
  return it->second;
}

void SimPanels::set_screens(std::vector<Screen> screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

void SimPanels::set_screens_fail(bool fail) {
  std::lock_guard lock(mutex_);
  screens_fail_ = fail;
}

void SimPanels::set_main_screen(std::optional<Screen> screen) {
  std::lock_guard lock(mutex_);
  main_ = screen;
}

void SimPanels::set_pointer(std::optional<Point> logical) {
  std::lock_guard lock(mutex_);
  pointer_ = logical;
}

void SimPanels::set_theme(std::string label, std::optional<Theme> theme) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = themes_.find(label);
    const std::optional<Theme> before = it == themes_.end() ? std::nullopt : std::optional(it->second);
    if (theme) themes_[std::move(label)] = *theme;
    else themes_.erase(label);
    if (before != theme) handler = theme_handler_;
  }
  if (handler) handler();
}

void SimPanels::on_theme_changed(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  theme_handler_ = std::move(handler);
}

void SimPanels::set_create_fails(bool fail) {
  std::lock_guard lock(mutex_);
  create_fails_ = fail;
}

std::optional<SimPanels::PanelState> SimPanels::panel(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto it = panels_.find(label);
  if (it == panels_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SimPanels::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void SimPanels::clear_steps() {
  std::lock_guard lock(mutex_);
  steps_.clear();
}

std::expected<void, std::string> SimTray::create(TraySpec spec) {
  std::lock_guard lock(mutex_);
  if (created_) return std::unexpected(std::string("the status item exists"));
  created_ = true;
  icon_ = spec.icon;
  spec_ = std::move(spec);
  steps_.push_back("create");
  return {};
}

bool SimTray::exists() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::expected<void, std::string> SimTray::set_icon(const TrayImage& image, std::function<bool()> still_wanted) {
  std::lock_guard lock(mutex_);
  if (!created_) return std::unexpected(std::string("no status item"));
  if (icon_fails_) return std::unexpected(std::string("the icon was refused"));
  if (still_wanted && !still_wanted()) return {};
  icon_ = image;
  ++icons_set_;
  steps_.push_back(cat({"set_icon ", num(image.width), "x", num(image.height)}));
  return {};
}

std::expected<void, std::string> SimTray::set_icon_as_template(bool is_template) {
  std::lock_guard lock(mutex_);
  if (!created_) return std::unexpected(std::string("no status item"));
  template_ = is_template;
  steps_.push_back(cat({"set_template ", is_template ? "true" : "false"}));
  return {};
}

std::expected<void, std::string> SimTray::set_menu(const std::vector<TrayMenuEntry>& entries) {
  std::lock_guard lock(mutex_);
  if (!created_) return std::unexpected(std::string("no status item"));
  menu_ = entries;
  steps_.push_back(cat({"set_menu ", std::to_string(entries.size())}));
  return {};
}

std::expected<void, std::string> SimTray::set_tooltip(std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  if (!created_) return std::unexpected(std::string("no status item"));
  spec_.tooltip = std::string(tooltip);
  steps_.push_back(cat({"set_tooltip ", tooltip}));
  return {};
}

std::expected<void, std::string> SimTray::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (!created_) return std::unexpected(std::string("no status item"));
  visible_ = visible;
  steps_.push_back(cat({"set_visible ", visible ? "true" : "false"}));
  return {};
}

void SimTray::pick(std::string_view id) {
  std::function<void(std::string_view)> f;
  {
    std::lock_guard lock(mutex_);
    f = spec_.on_menu;
  }
  if (f) f(id);
}

void SimTray::set_icon_fails(bool fail) {
  std::lock_guard lock(mutex_);
  icon_fails_ = fail;
}

TrayImage SimTray::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

std::vector<TrayMenuEntry> SimTray::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::string SimTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return spec_.tooltip;
}

bool SimTray::is_template() const {
  std::lock_guard lock(mutex_);
  return template_;
}

bool SimTray::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

std::size_t SimTray::icons_set() const {
  std::lock_guard lock(mutex_);
  return icons_set_;
}

std::vector<std::string> SimTray::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

}  // namespace vireth::platform
