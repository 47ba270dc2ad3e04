// The page probe: one fixed script run in the answer card's page ("answer_card") that reports the
// visible controls, the card, its pill and its question heading back to the core as the event
// "vireth-selftest-probe", and what the card tests build on it: the screen point of a control, the
// wait until the card page is ready, and the clicks on a control by its test id with the real
// pointer. The probe's channel is its own (queue, listener, nonce counter), apart from the
// evaluation channel's.
//
// Thread rules: the self-test threads; probes run one after the other. Pointer moves and clicks
// run on the main thread and are waited for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

inline constexpr std::string_view kProbeEvent = "vireth-selftest-probe";
inline constexpr std::string_view kCardWindow = "answer_card";

using PageRect = std::array<double, 4>;  // left, top, width, height in the page's CSS pixels

struct PageButton {
  std::string t;  // test id
  std::string c;  // class
  std::string a;  // label
  std::string x;  // text
  std::string z;  // zone: the test id and class of the nearest marked ancestor
  PageRect r{};
  bool d = false;  // disabled
};

struct PageProbe {
  std::vector<PageButton> buttons;  // document order
  bool card = false;
  std::optional<std::string> pill;
  double dpr = 1.0;
  std::optional<PageRect> head;
};

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The probe script with the event name and `nonce` written in.
std::string probe_script(std::uint64_t nonce);
// An accepted reply as the probe reads it.
PageProbe parse_probe_reply(const nlohmann::json& reply);
// The centre of `rect` on the screen: (inner position + centre × dpr) ÷ max(scale, 0.5), rounded
// half away from zero; none when it does not fit in 32 bits.
std::optional<ScreenPoint> screen_point_from(platform::Point inner_position, double scale, const PageRect& rect, double dpr);

// The expected title is not empty and the focused window's title holds it.
bool title_in_front(const SelftestHost& host, std::string_view expected_title);

// Runs the probe in "answer_card": none when there is no such window, the script cannot be handed
// over, it threw, or no reply came within 1.5 s of the hand-over.
std::optional<PageProbe> selftest_probe_page(const SelftestHost& host);
// From the card window's inner position and scale factor; none when either cannot be read.
std::optional<ScreenPoint> card_element_screen_point(const SelftestHost& host, const PageRect& rect, double dpr);
// Probes every 80 ms until a reply shows a card and the card window is visible (true), or more
// than `limit_ms` have passed (false).
bool wait_card_page_ready(const SelftestHost& host, std::uint64_t limit_ms);

// The first control with the test id `test_id` (exactly), once it is enabled, clicked with the
// pointer while the focused window's title holds `expected_title`. Nothing on success, else
// "no_element" (after 8 s, with the line "Ask self-test: {id} not found (page …, card …, elements
// …)"), "no_point" or "not_front".
std::optional<std::string> click_card_element(const SelftestHost& host, std::string_view expected_title,
                                              std::string_view test_id);
// The same within 2 s; gives up with "no_page", "no_card", "not_found" or "disabled", and
// "no_point" or "not_front" as above.
std::optional<std::string> click_chip_element(const SelftestHost& host, std::string_view expected_title,
                                              std::string_view test_id);

}  // namespace vireth::learn_selftest
