// Probe functions of the screen rules: item extraction as the copy runs it (the clipboard text
// and the log line), the screen request parse and the window text clean-up.
#include <array>

#include "assistant_text/extract/screen_items.h"
#include "assistant_text/probe/text_probe.h"
#include "text/screen_intent/screen_clean.h"
#include "text/screen_intent/screen_request.h"

namespace vireth::text::probe {
namespace {

constexpr std::array<ProbeOption, 2> kScreenExtractOptions = {{
    {"kind", OptionKind::Text, "phone, email, link, date, amount, address, table or code"},
    {"picture", OptionKind::Flag, "the text was read from a picture of the window"},
}};
constexpr std::array<ProbeOption, 3> kScreenParseOptions = {{
    {"route", OptionKind::Integer, "the talk route's kind (default 2, ask)"},
    {"selection", OptionKind::Flag, "text is selected"},
    {"session", OptionKind::Flag, "a command session is open"},
}};

ProbeResult extract_probe(std::string_view text, const ProbeArgs& args) {
  const auto kind = extract::screen_item_kind_named(args.text("kind").value_or("phone"));
  if (!kind) return std::unexpected(std::string("--kind names no item kind"));
  const bool picture = args.flag("picture");
  const auto outcome = extract::extract_from_screen_text(text, *kind, picture, [](std::string_view) { return true; });
  nlohmann::json out{{"kind", outcome.kind}, {"copied", outcome.copied}, {"count", outcome.count}, {"check", outcome.check}};
  out["clipboard"] = outcome.copied ? nlohmann::json(outcome.joined) : nlohmann::json();
  if (outcome.copied) out["log"] = extract::screen_copy_log_line(outcome, picture);
  return out;
}

ProbeResult parse_probe(std::string_view text, const ProbeArgs& args) {
  const auto route = args.integer("route").value_or(2);
  if (route < 0 || route > 8) return std::unexpected(std::string("--route takes 0 to 8"));
  const auto got = screen_intent::parse_screen_request(text, args.flag("selection"), static_cast<std::uint8_t>(route),
                                                       args.flag("session"));
  if (!got) return nlohmann::json();
  return nlohmann::json{{"request", got->request}, {"whole", got->whole}, {"action", static_cast<int>(got->action)}};
}

constexpr std::array<ProbeFunction, 3> kScreenProbes = {{
    {"extract", "a window's text", kScreenExtractOptions, extract_probe},
    {"parse_screen_request", "a spoken request", kScreenParseOptions, parse_probe},
    {"clean_screen_text", "a window's text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::clean_screen_text(t); }},
}};

}  // namespace

std::span<const ProbeFunction> screen_probes() { return kScreenProbes; }

}  // namespace vireth::text::probe
