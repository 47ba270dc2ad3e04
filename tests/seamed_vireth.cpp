// `vireth-seamed`: the real program built with the test variant of the deployment values, for the
// end-to-end tests that need its servers to be the test's own. From the environment:
// VIRETH_TEST_SERVER ("https://localhost:<port>") serves the knowledge files and the release
// description ("/latest.json"), signed for by a certificate of VIRETH_TEST_SERVER_CA, and
// VIRETH_TEST_KNOWLEDGE_KEY (the Base64 of a minisign public-key file) is the key knowledge files
// are checked with. Never installed: the program users run is `vireth`.
#include <cstdlib>
#include <string>

#include "knowledge/sign/signatures.h"
#include "models/model_download_manager/deployment.h"
#include "shell/lib/run.h"

int main(int argc, char** argv) {
  using namespace vireth;
  const char* server = std::getenv("VIRETH_TEST_SERVER");
  const char* ca = std::getenv("VIRETH_TEST_SERVER_CA");
  const char* key = std::getenv("VIRETH_TEST_KNOWLEDGE_KEY");
  if (server && ca) {
    model_download::test_seam::point_knowledge_at(server, ca);
    model_download::test_seam::point_updates_at(std::string(server) + "/latest.json", key ? key : "", ca);
  }
  if (key) knowledge::test_seam::use_knowledge_public_key(key);
  return shell::program_main(argc, argv);
}
