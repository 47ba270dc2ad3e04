// knowledge-bench: the signature check of a 512 MB pack (verify_mb_per_s) and the structural
// check of the same pack (file_check_ms). The pack and its key are made in a scratch folder.
//   knowledge-bench [scratch folder]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "knowledge/pack/knowledge_file.h"
#include "knowledge/sign/signatures.h"
#include "knowledge/testing/knowledge_fixtures.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  namespace k = vireth::knowledge;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "knowledge-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto key = k::testing::make_key(dir, "bench");
  k::test_seam::use_knowledge_public_key(key.public_base64);
  const fs::path pack = dir / "en.db";
  k::testing::write_pack(pack, "en", {.padding_bytes = std::size_t{512} << 20});
  k::testing::sign_file(key, pack, k::path_with_suffix(pack, ".sig"));
  const double mb = static_cast<double>(fs::file_size(pack)) / (1024.0 * 1024.0);

  // Once to warm the page cache, then timed.
  (void)k::verify_pack_signature(pack, k::path_with_suffix(pack, ".sig"), true, pack);
  auto start = Clock::now();
  const auto verified = k::verify_pack_signature(pack, k::path_with_suffix(pack, ".sig"), true, pack);
  const double verify_s = std::chrono::duration<double>(Clock::now() - start).count();
  if (!verified) {
    std::fprintf(stderr, "verify failed: %s\n", verified.error().c_str());
    return 1;
  }
  start = Clock::now();
  const auto checked = k::check_knowledge_pack(pack, true);
  const double check_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!checked) {
    std::fprintf(stderr, "check failed: %s\n", checked.error().c_str());
    return 1;
  }
  std::printf("pack_mb %.1f\nverify_mb_per_s %.1f\nfile_check_ms %.2f\n", mb, mb / verify_s, check_ms);
  fs::remove_all(dir);
  return 0;
}
