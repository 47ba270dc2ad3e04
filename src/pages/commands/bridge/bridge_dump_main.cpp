// bridge-dump: prints the bridge registry of this build's command table (counts and faults);
// with --write FILE it also writes the page bindings there.
#include <iostream>
#include <string_view>

#include "pages/commands/bridge/bridge_dump.h"
#include "pages/commands/general/catalogue.h"
#include "core/bridge/services.h"
#include "core/runtime/runtime.h"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> bindings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--write" && i + 1 < argc) {
      bindings = argv[++i];
    } else {
      std::cerr << "usage: bridge-dump [--write FILE]\n";
      return 2;
    }
  }
  vireth::commands::Services services;
  vireth::runtime::Runtime runtime({1, 1});
  vireth::commands::CommandTable table(services, runtime);
  vireth::commands::add_command_catalogue(table);
  return vireth::commands::run_bridge_dump(table.rows(), bindings, std::cout, std::cerr);
}
