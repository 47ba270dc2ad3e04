// The "lists-front" test (see lists_front.h).
#include "startup/learn_selftest/lists_front.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/settings/builtin_modes.h"
#include "learning/text_range/page.h"
#include "startup/learn_selftest/phrase_suite.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/shortcuts.h"
#include "startup/learn_selftest/targets.h"

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kName = "lists-front";

bool title_contains(const SelftestHost& host, const std::string& expected) {
  if (expected.empty()) return false;
  const auto title = focused_window_title(host.platform->desktop());
  return title && title->find(expected) != std::string::npos;
}

}  // namespace

void run_lists_front_test(const SelftestHost& host) {
  const char* env = std::getenv(kSelftestTitleEnv);
  const std::string expected = env ? env : "";
  const auto settings = read_selftest_settings(host);
  const auto chord = settings ? settings_binding_chord(*settings, "transcribe") : std::nullopt;
  if (!chord) {
    selftest_log(fmt::format("{} not_run=all (no dictation shortcut)", kName));
    return;
  }
  selftest_log(fmt::format("{}: waiting up to 30 s for the window in front", kName));
  const auto start = host.clock->now();
  while (!title_contains(host, expected) && host.clock->now() - start < 30s) host.clock->sleep_for(250ms);
  if (!title_contains(host, expected)) {
    selftest_log(fmt::format("{} not_run=all (the window is not in front)", kName));
    return;
  }
  const auto address = text_range::focused_url(host.platform->desktop());
  const bool html = address && text_range::classify_editor_url(*address) != text_range::EditorKind::Other;
  const auto now = read_selftest_settings(host);
  const auto remembered = now ? now->post_process_selected_prompt_id : std::nullopt;
  select_mode(host, settings::kRawModeId);
  const auto result = run_list_cases(host, *chord, [&] { return title_contains(host, expected); }, normalize_for_compare, true, html);
  if (remembered) select_mode(host, *remembered);
  std::vector<std::string_view> codes;
  for (const auto& c : list_cases()) codes.push_back(c.name);
  selftest_log(fmt::format("{} cases={} right={} not_run={} per={} codes={} read={}", kName, codes.size(), result.right,
                           result.not_run, result.codes, fmt::join(codes, ","), html ? "html" : "text"));
}

}  // namespace vireth::learn_selftest
