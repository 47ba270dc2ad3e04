// vireth-asset-pack <page bundle folder> <output.cpp>: writes the asset table's source, and
// leaves the file alone when its text would not change (so nothing is recompiled needlessly).
#include <cstdio>
#include <fstream>
#include <iterator>

#include "pages/page_assets/pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vireth-asset-pack <page bundle folder> <output.cpp>\n");
    return 2;
  }
  const auto bundle = vireth::page_assets::pack_folder(argv[1]);
  if (!bundle) {
    std::fprintf(stderr, "vireth-asset-pack: %s\n", bundle.error().c_str());
    return 1;
  }
  const std::string source = vireth::page_assets::generated_source(*bundle);
  {
    std::ifstream old(argv[2], std::ios::binary);
    if (old && std::string((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>()) == source) return 0;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "vireth-asset-pack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
