// The program as an installed copy finds itself: beside a resources folder holding the tree's
// resources and, unless left out, the test voice (its model padded to the installed size).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "audio/voice/bench/padded_model.h"
#include "audio/voice/files/voice_files.h"
#include "vireth_program.h"

namespace vireth::testing {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `dir`/vireth beside `dir`/resources; `with_voice` false leaves the voice out.
inline std::filesystem::path installed_program(const std::filesystem::path& dir, bool with_voice = true) {
  namespace fs = std::filesystem;
  const fs::path source = test_fixtures::source_dir() / "resources";
  fs::create_directories(dir / "resources" / "voice" / "kokoro");
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.path().filename() != "voice") fs::create_symlink(entry.path(), dir / "resources" / entry.path().filename());
  fs::create_symlink(source / "voice" / "lexicon.txt", dir / "resources" / "voice" / "lexicon.txt");
  const fs::path test_voice = test_fixtures::binary_dir() / "test-voice";
  for (const auto& file : voice::VOICE_FILES) {
    if (!with_voice) break;
    auto bytes = file_bytes(test_voice / file.name);
    if (file.name == voice::kVoiceModelFile) bytes = voice::padded_model(std::move(bytes), file.size);
    std::ofstream(dir / "resources" / "voice" / "kokoro" / file.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A link, not a copy: the program finds its resources beside the path it was started by.
  std::error_code linked;
  fs::create_hard_link(test_fixtures::built_program("vireth"), dir / "vireth", linked);
  if (linked) fs::copy_file(test_fixtures::built_program("vireth"), dir / "vireth");
  return dir / "vireth";
}

}  // namespace vireth::testing
