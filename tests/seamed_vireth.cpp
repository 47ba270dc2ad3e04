// `vireth-seamed`: the real program built with the test variant of the deployment values, for the
// end-to-end tests that need its servers to be the test's own. From the environment:
// VIRETH_TEST_SERVER ("https://localhost:<port>") serves the knowledge files and the release
// description ("/latest.json"), signed for by a certificate of VIRETH_TEST_SERVER_CA, and
// VIRETH_TEST_KNOWLEDGE_KEY (the Base64 of a minisign public-key file) is the key knowledge files
// are checked with; VIRETH_TEST_EDITOR_BLOBS ("<digest>:<size>" five times, ";"-separated, in blob
// order) pins the AI editor's model to blobs a test has put in the store. Never installed: the
// program users run is `vireth`.
#include <cstdlib>
#include <string>
#include <string_view>

#include "knowledge/sign/signatures.h"
#include "models/model_download_manager/deployment.h"
#include "shell/program/run.h"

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
  if (const char* blobs = std::getenv("VIRETH_TEST_EDITOR_BLOBS")) {
    auto model = model_download::pinned_editor_model();
    std::string_view rest = blobs;
    for (auto& blob : model.blobs) {
      const auto item = rest.substr(0, rest.find(';'));
      rest = item.size() < rest.size() ? rest.substr(item.size() + 1) : std::string_view();
      const auto colon = item.find(':');
      if (colon == std::string_view::npos) return 2;
      blob.digest = std::string(item.substr(0, colon));
      blob.size = std::strtoull(std::string(item.substr(colon + 1)).c_str(), nullptr, 10);
    }
    model.manifest = model_download::pinned_manifest_bytes(model.blobs);
    model_download::test_seam::pin_editor_model(std::move(model));
  }
  return shell::program_main(argc, argv);
}
