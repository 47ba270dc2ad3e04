// The system locale and its region (see the header).
#include "assistant/ask/ask_locale.h"

#include <atomic>
#include <mutex>

#include "platform/locale.h"

namespace vireth::command::ask {
namespace {

struct LocaleState {
  std::atomic<const platform::Locale*> platform{nullptr};
  std::mutex mutex;
  std::optional<std::string> override_locale;  // guarded by mutex
};

LocaleState& locale_state() {
  static LocaleState state;
  return state;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void use_platform_locale(const platform::Locale* locale) {
  locale_state().platform.store(locale, std::memory_order_release);
}

void set_locale_override(std::optional<std::string> locale) {
  auto& state = locale_state();
  std::lock_guard lock(state.mutex);
  state.override_locale = std::move(locale);
}

std::optional<std::string> system_locale() {
  auto& state = locale_state();
  {
    std::lock_guard lock(state.mutex);
    if (state.override_locale) return state.override_locale;
  }
  const auto* platform = state.platform.load(std::memory_order_acquire);
  if (!platform) return std::nullopt;
  auto current = platform->current_locale();
  if (!current) return std::nullopt;
  current->resize(std::min(current->find_first_of(".@"), current->size()));
  if (current->empty()) return std::nullopt;
  return current;
}

std::optional<std::string> region_of_locale(std::string_view locale) {
  locale = locale.substr(0, std::min(locale.find_first_of(".@"), locale.size()));
  const auto start = locale.find_first_of("_-");
  if (start == std::string_view::npos) return std::nullopt;
  const auto rest = locale.substr(start + 1);
  const auto part = rest.substr(0, std::min(rest.find_first_of("_-"), rest.size()));
  if (part.size() != 2 || !ascii_letter(part[0]) || !ascii_letter(part[1])) return std::nullopt;
  std::string region(part);
  for (char& c : region)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return region;
}

std::optional<std::string> locale_region() {
  const auto locale = system_locale();
  if (!locale) return std::nullopt;
  return region_of_locale(*locale);
}

}  // namespace vireth::command::ask
