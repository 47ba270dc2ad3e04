// History's initialisation at start-up, with the full-disk exception.
#include "shell/lib/history_start.h"

#include <fmt/format.h>

#include "core/logging/log.h"

namespace vireth::shell {

std::expected<std::optional<std::string>, std::string> init_history(const history::HistoryManager& history) {
  constexpr std::string_view kHistoryTarget = "vireth_app_lib::managers::history";
  auto ready = history.init_database();
  if (ready) return std::optional<std::string>{};
  if (!history::is_disk_full(ready.error())) return std::unexpected("Failed to initialize history manager: " + ready.error());
  VIRETH_ERROR(kHistoryTarget, "History not fully prepared, the disk is full ({}); Vireth starts on History as it is",
               ready.error());
  return std::optional<std::string>(fmt::format(
      "The disk is full ({}). Vireth runs, but History may not keep new dictations until some space is freed.",
      ready.error()));
}

}  // namespace vireth::shell
