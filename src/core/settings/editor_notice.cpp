// The editor notice bookkeeping.
#include "core/settings/editor_notice.h"

#include <chrono>
#include <limits>

namespace vireth::settings {

void note_editor_notice_shown(SettingsStore& store) {
  store.update_settings([](AppSettings& s) {
    if (s.editor_notice_shown < std::numeric_limits<std::uint32_t>::max()) ++s.editor_notice_shown;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    s.editor_notice_last_shown_at = now < 0 ? 0 : now;
    return true;
  });
}

}  // namespace vireth::settings
