// The bridge dump (see bridge_dump.h).
#include "pages/commands/bridge/bridge_dump.h"

#include <fstream>

#include "pages/commands/bridge/bindings_ts.h"
#include "pages/commands/bridge/bridge_types.h"

namespace vireth::commands {

int run_bridge_dump(std::span<const CommandRow> rows, const std::optional<std::filesystem::path>& bindings,
                    std::ostream& out, std::ostream& err) {
  const auto registry = build_registry(rows, typed_event_rows(), resolve_bridge_type);
  const auto counts = count_registry(registry);
  out << "commands " << counts.commands << "\n"
      << "tasks " << counts.tasks << "\n"
      << "result-form " << counts.result_form << "\n"
      << "plain-form " << counts.plain_form << "\n"
      << "types " << counts.types << "\n"
      << "typed events " << counts.events << "\n";
  for (const auto& fault : registry.faults) err << "bridge-dump: " << fault << "\n";
  if (!registry.faults.empty()) {
    err << "bridge-dump: " << registry.faults.size() << " fault(s); no bindings written\n";
    return 1;
  }
  if (!bindings) return 0;
  std::ofstream file(*bindings, std::ios::binary | std::ios::trunc);
  file << write_bindings_ts(registry);
  file.close();
  if (!file) {
    err << "bridge-dump: cannot write " << bindings->string() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace vireth::commands
