// The desktop tests' default editor: the test application made the default application of text
// and rich-text files in a home's XDG folders (a desktop file and mimeapps.list), so the desktop's
// own file opening starts it on a document; and the result lines of a self-test run's output.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vireth_program.h"

namespace vireth::testing {

// Into `home`/data/applications and `home`/config, which must exist.
inline void make_test_editor_default(const std::filesystem::path& home) {
  std::ofstream desktop(home / "data" / "applications" / "vireth-test-textapp.desktop");
  desktop << "[Desktop Entry]\nType=Application\nName=Vireth test editor\nExec=" << test_fixtures::built_program("vireth-test-textapp")
          << " --file %f\nMimeType=text/plain;application/rtf;\n";
  std::ofstream mime(home / "config" / "mimeapps.list");
  mime << "[Default Applications]\ntext/plain=vireth-test-textapp.desktop\napplication/rtf=vireth-test-textapp.desktop\n";
}

// The output's lines but the log lines and the test application's own line (started by the
// program, it writes to the program's output).
inline std::vector<std::string> selftest_result_lines(const std::string& out) {
  std::vector<std::string> kept;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("[") && !line.starts_with("READY ")) kept.push_back(line);
  return kept;
}

}  // namespace vireth::testing
