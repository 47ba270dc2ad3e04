// The page probe (see probe.h).
#include "startup/learn_selftest/card/probe.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "startup/learn_selftest/eval_channel.h"
#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kProbeWait = 1500ms;
constexpr auto kProbePoll = 80ms;
constexpr auto kGiveUpProbing = 300ms;
constexpr auto kBeforeClick = 60ms;

constexpr std::string_view kProbeBody = R"JS(
  const visible = (el) => {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return false;
    const s = getComputedStyle(el);
    return s.visibility !== "hidden" && s.display !== "none";
  };
  const rect = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; };
  const first = (selector) => { for (const el of document.querySelectorAll(selector)) if (visible(el)) return el; return null; };
  const cls = (el) => (typeof el.className === "string" ? el.className : "");
  const zones = ".ac-option,.ac-thread-item,.ac-thread-actions,.ac-actions,.ac-more-row,.ac-notice,.ac-stage-pill,.ac-head,.ac-foot,[data-testid]";
  const btns = [];
  for (const el of document.querySelectorAll("button,[role=button],a[href],textarea[data-testid]")) {
    if (!visible(el)) continue;
    const zone = el.parentElement ? el.parentElement.closest(zones) : null;
    btns.push({
      t: el.getAttribute("data-testid") ?? "",
      c: cls(el),
      a: el.getAttribute("aria-label") ?? el.getAttribute("title") ?? "",
      x: (el.textContent ?? "").trim().slice(0, 40),
      z: zone ? (zone.getAttribute("data-testid") ?? "") + " " + cls(zone) : "",
      d: el.disabled === true,
      r: rect(el),
    });
  }
  const card = [...document.querySelectorAll(".ac-card,[data-testid=answer-card]")].some(visible);
  const pill = first(".ac-pill,[data-testid*=pill]");
  const head = first(".ac-question,.ac-head");
  send({nonce, dpr: window.devicePixelRatio || 1, card, pill: pill ? (pill.textContent ?? "").trim().slice(0, 60) : null,
        head: head ? rect(head) : null, btns});
)JS";

ReplyChannel& probe_channel(events::EventBus& bus) {
  static ReplyChannel& channel = make_process_channel(std::string(kProbeEvent), bus);
  return channel;
}

std::optional<PageRect> rect_of(const json& value) {
  if (!value.is_array() || value.size() != 4) return std::nullopt;
  PageRect rect{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!value[i].is_number()) return std::nullopt;
    rect[i] = value[i].get<double>();
  }
  return rect;
}

std::string text_of(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int32_t> to_i32(double v) {
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

const PageButton* first_with_id(const PageProbe& probe, std::string_view test_id) {
  for (const auto& button : probe.buttons)
    if (button.t == test_id) return &button;
  return nullptr;
}

struct ClickRule {
  runtime::Clock::duration limit;
  bool chip;
};

std::optional<std::string> click_by_test_id(const SelftestHost& host, std::string_view expected_title, std::string_view test_id,
                                            const ClickRule& rule) {
  auto& clock = *host.clock;
  const auto start = clock.now();
  std::optional<PageProbe> found;
  const PageButton* button = nullptr;
  while (true) {
    if (auto probe = selftest_probe_page(host); probe && probe->card) {
      const PageButton* first = first_with_id(*probe, test_id);
      if (first && !first->d) {
        found = std::move(probe);
        button = first_with_id(*found, test_id);
        break;
      }
    }
    if (clock.now() - start > rule.limit) break;
    clock.sleep_for(kProbePoll);
  }
  if (!button) {
    if (rule.chip) {
      const auto last = selftest_probe_page(host);
      if (!last) return "no_page";
      if (!last->card) return "no_card";
      return first_with_id(*last, test_id) ? "disabled" : "not_found";
    }
    const auto giving_up = clock.now();
    std::optional<PageProbe> last;
    while (!(last = selftest_probe_page(host)) && clock.now() - giving_up < kGiveUpProbing) clock.sleep_for(kProbePoll);
    selftest_log(fmt::format("Ask self-test: {} not found (page {}, card {}, elements {})", test_id, last.has_value(),
                             last && last->card, last ? last->buttons.size() : 0));
    return "no_element";
  }
  const auto point = card_element_screen_point(host, button->r, found->dpr);
  if (!point) return "no_point";
  if (!title_in_front(host, expected_title)) return "not_front";
  const double offset = rule.chip ? std::max(std::round(button->r[2] * 0.5 + 6), 8.0) : 24.0;
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::MoveTo, .x = point->x - static_cast<std::int32_t>(offset), .y = point->y});
  clock.sleep_for(kBeforeClick);
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::ClickAt, .x = point->x, .y = point->y});
  return std::nullopt;
}

}  // namespace

bool title_in_front(const SelftestHost& host, std::string_view expected_title) {
  if (expected_title.empty()) return false;
  const auto title = focused_window_title(host.platform->desktop());
  return title && title->find(expected_title) != std::string::npos;
}

std::string probe_script(std::uint64_t nonce) {
  const std::string name = json(std::string(kProbeEvent)).dump(-1, ' ', true);
  std::string script = "(() => {\nconst nonce = " + std::to_string(nonce) + ";\n";
  script += "const send = (payload) => { try { Promise.resolve(globalThis.__vireth_emit(" + name +
            ", payload)).catch(() => undefined); } catch (_) {} };\n";
  script += "try {";
  script += kProbeBody;
  script += "} catch (e) {\nsend({nonce, error: String(e && e.name)});\n}\n})();";
  return script;
}

PageProbe parse_probe_reply(const json& reply) {
  PageProbe probe;
  if (const auto it = reply.find("btns"); it != reply.end() && it->is_array()) {
    for (const auto& one : *it) {
      if (!one.is_object()) continue;
      const auto r = one.find("r");
      const auto rect = r != one.end() ? rect_of(*r) : std::nullopt;
      if (!rect) continue;
      const auto d = one.find("d");
      probe.buttons.push_back({text_of(one, "t"), text_of(one, "c"), text_of(one, "a"), text_of(one, "x"), text_of(one, "z"),
                               *rect, d != one.end() && d->is_boolean() && d->get<bool>()});
    }
  }
  const auto card = reply.find("card");
  probe.card = card != reply.end() && card->is_boolean() && card->get<bool>();
  if (const auto pill = reply.find("pill"); pill != reply.end() && pill->is_string()) probe.pill = pill->get<std::string>();
  if (const auto dpr = reply.find("dpr"); dpr != reply.end() && dpr->is_number()) probe.dpr = dpr->get<double>();
  if (const auto head = reply.find("head"); head != reply.end()) probe.head = rect_of(*head);
  return probe;
}

std::optional<ScreenPoint> screen_point_from(platform::Point inner_position, double scale, const PageRect& rect, double dpr) {
  const double cx = rect[0] + rect[2] * 0.5, cy = rect[1] + rect[3] * 0.5;
  const double divisor = std::max(scale, 0.5);
  const auto x = to_i32(std::round((inner_position.x + cx * dpr) / divisor));
  const auto y = to_i32(std::round((inner_position.y + cy * dpr) / divisor));
  if (!x || !y) return std::nullopt;
  return ScreenPoint{*x, *y};
}

std::optional<PageProbe> selftest_probe_page(const SelftestHost& host) {
  if (!host.events || !host.has_page(kCardWindow)) return std::nullopt;
  ReplyChannel& channel = probe_channel(*host.events);
  const std::uint64_t nonce = channel.next_nonce();
  const auto lock = channel.lock_receiver();
  channel.drain();
  if (!host.evaluate_script(kCardWindow, probe_script(nonce))) return std::nullopt;
  const auto reply = channel.wait_reply(*host.clock, host.clock->now(), kProbeWait, nonce, ReplyChannel::ErrorReplies::Skip);
  if (!reply) return std::nullopt;
  return parse_probe_reply(*reply);
}

std::optional<ScreenPoint> card_element_screen_point(const SelftestHost& host, const PageRect& rect, double dpr) {
  if (!host.panels) return std::nullopt;
  const auto inner = host.panels->inner_position(kCardWindow);
  const auto scale = host.panels->scale_factor(kCardWindow);
  if (!inner || !scale) return std::nullopt;
  return screen_point_from(*inner, *scale, rect, dpr);
}

bool wait_card_page_ready(const SelftestHost& host, std::uint64_t limit_ms) {
  auto& clock = *host.clock;
  const auto start = clock.now();
  const auto limit = std::chrono::milliseconds(limit_ms);
  while (true) {
    if (const auto probe = selftest_probe_page(host); probe && probe->card && host.panels) {
      const auto visible = host.panels->is_visible(kCardWindow);
      if (visible && *visible) return true;
    }
    if (clock.now() - start > limit) return false;
    clock.sleep_for(kProbePoll);
  }
}

std::optional<std::string> click_card_element(const SelftestHost& host, std::string_view expected_title,
                                              std::string_view test_id) {
  return click_by_test_id(host, expected_title, test_id, {8s, false});
}

std::optional<std::string> click_chip_element(const SelftestHost& host, std::string_view expected_title,
                                              std::string_view test_id) {
  return click_by_test_id(host, expected_title, test_id, {2s, true});
}

}  // namespace vireth::learn_selftest
