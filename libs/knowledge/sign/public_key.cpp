// The built-in knowledge key; the test variant of this file lets a test program use its own.
#include <mutex>
#include <string>

#include "knowledge/sign/signatures.h"

namespace vireth::knowledge {

#ifdef VIRETH_TEST_SEAMS
namespace {
std::mutex g_key_mutex;
std::string g_test_key;
}  // namespace

namespace test_seam {
void use_knowledge_public_key(std::string base64_key) {
  std::lock_guard lock(g_key_mutex);
  g_test_key = std::move(base64_key);
}
}  // namespace test_seam
#endif

std::string knowledge_public_key() {
#ifdef VIRETH_TEST_SEAMS
  std::lock_guard lock(g_key_mutex);
  if (!g_test_key.empty()) return g_test_key;
#endif
  return VIRETH_KNOWLEDGE_PUBLIC_KEY;
}

}  // namespace vireth::knowledge
