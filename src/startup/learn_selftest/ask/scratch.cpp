// The scratch documents (see scratch.h).
#include "startup/learn_selftest/ask/scratch.h"

#include <chrono>

#include "startup/learn_selftest/keys.h"
#include "startup/learn_selftest/runner.h"
#include "startup/learn_selftest/targets.h"
#include "textops/focus.h"
#include "textops/selection.h"

namespace vireth::learn_selftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kOpenPoll = 250ms;
constexpr auto kOpenLimit = 15s;
constexpr auto kOpenSettle = 500ms;
constexpr auto kFrontPoll = 200ms;
constexpr auto kFrontLimit = 5s;
constexpr auto kFrontSettle = 300ms;
constexpr auto kSelectSettle = 300ms;

fs::path document_path(std::string_view name) { return selftest_scratch_env() / (std::string(name) + ".txt"); }

void open_in_editor(const SelftestHost& host, std::string_view name) {
  (void)host.platform->opener().open_path(document_path(name));  // the title tells whether it came
}

// Polls until the document is in front; then waits `settle`. False once `limit` has passed.
bool wait_in_front(const SelftestHost& host, std::string_view name, runtime::Clock::duration poll,
                   runtime::Clock::duration limit, runtime::Clock::duration settle) {
  const auto start = host.clock->now();
  for (;;) {
    if (document_in_front(host, name)) {
      host.clock->sleep_for(settle);
      return true;
    }
    if (host.clock->now() - start >= limit) return false;
    host.clock->sleep_for(poll);
  }
}

}  // namespace

fs::path selftest_scratch_env() {
  const fs::path folder = scratch_folder();
  (void)make_working_folder(folder);
  return folder;
}

bool document_in_front(const SelftestHost& host, std::string_view name) {
  const auto title = focused_window_title(host.platform->desktop());
  return title && title->find(name) != std::string::npos;
}

std::optional<std::string> open_scratch_document(const SelftestHost& host, std::string_view name, std::string_view text) {
  if (!write_fixture(selftest_scratch_env(), std::string(name) + ".txt", text)) return std::nullopt;
  open_in_editor(host, name);
  if (!wait_in_front(host, name, kOpenPoll, kOpenLimit, kOpenSettle)) return std::nullopt;
  return std::string(name);
}

bool bring_scratch_document_front(const SelftestHost& host, std::string_view name) {
  if (document_in_front(host, name)) return true;
  open_in_editor(host, name);
  return wait_in_front(host, name, kFrontPoll, kFrontLimit, kFrontSettle);
}

bool select_all_in_document(const SelftestHost& host, std::string_view name) {
  if (!document_in_front(host, name)) return false;
  run_key_action(host, KeyAction{.kind = KeyAction::Kind::SelectAll});
  host.clock->sleep_for(kSelectSettle);
  const auto focus = textops::get_focused_element_role(host.platform->desktop());
  if (!focus) return false;
  return textops::get_selected_text(*focus).kind == textops::SelectionRead::Kind::Text;
}

}  // namespace vireth::learn_selftest
