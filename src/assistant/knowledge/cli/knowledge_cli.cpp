// knowledge-cli: the shell's face of the knowledge files.
//   knowledge-cli check <file> [--facts]            the structural check
//   knowledge-cli verify <file> [--facts]           signature (<file>.sig) against the built-in key, then the check
//   knowledge-cli install <download> <dir> [--facts] installs <download> (with <download>.sig) into the folder
//   knowledge-cli status <dir>                       what a knowledge folder holds, as the settings page sees it
// Prints JSON on success; prints the error and exits with status 1 on failure.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/knowledge/install.h"
#include "assistant/knowledge/update.h"
#include "core/json_wire/wire.h"
#include "knowledge/pack/knowledge_file.h"
#include "knowledge/sign/signatures.h"

namespace {

namespace fs = std::filesystem;
using vireth::knowledge::KnowledgeFileInfo;

int usage() {
  std::cerr << "usage: knowledge-cli check|verify <file> [--facts]\n"
               "       knowledge-cli install <download> <dir> [--facts]\n"
               "       knowledge-cli status <dir>\n";
  return 2;
}

nlohmann::ordered_json info_json(const KnowledgeFileInfo& info) {
  nlohmann::ordered_json j{{"built", info.built}};
  j["lang"] = info.lang ? nlohmann::ordered_json(*info.lang) : nlohmann::ordered_json(nullptr);
  j["count"] = info.count;
  return j;
}

int report(const std::expected<KnowledgeFileInfo, std::string>& result) {
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << vireth::wire::json_text(info_json(*result)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool facts = false;
  std::erase_if(args, [&](const std::string& a) {
    if (a != "--facts") return false;
    facts = true;
    return true;
  });
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  const fs::path target = args[1];
  if (command == "check" && args.size() == 2) return report(vireth::knowledge::check_knowledge_pack(target, !facts));
  if (command == "verify" && args.size() == 2) {
    return report(vireth::knowledge::verify_pack_signature(
        target, vireth::knowledge::path_with_suffix(target, ".sig"), !facts, target));
  }
  if (command == "install" && args.size() == 3) {
    const fs::path folder = args[2];
    std::string name = "facts.db";
    if (!facts) {
      const auto info = vireth::knowledge::check_knowledge_pack(target, true);
      if (!info) return report(info);
      name = *info->lang + ".db";
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return report(vireth::knowledge::install_knowledge_file(target, vireth::knowledge::path_with_suffix(target, ".sig"),
                                                            folder / name, !facts));
  }
  if (command == "status" && args.size() == 2) {
    vireth::knowledge::KnowledgeApp app;
    app.folder = target;
    std::cout << vireth::wire::json_text(vireth::knowledge::status_json(vireth::knowledge::knowledge_status_snapshot(app)), 2) << "\n";
    return 0;
  }
  return usage();
}
