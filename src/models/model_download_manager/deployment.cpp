// The deployment values of this build, and in test builds the loopback switch.
#include <mutex>
#include <string_view>

#include "models/model_download_manager/deployment.h"

namespace vireth::model_download {
namespace {

DownloadEndpoint production_endpoint() { return DownloadEndpoint{VIRETH_MODEL_HOST, std::nullopt, std::nullopt}; }

// The build's digests, ";"-separated in blob order; empty when the build was given none.
std::array<std::string, 5> build_digests() {
  std::array<std::string, 5> out;
  std::string_view all = VIRETH_EDITOR_BLOB_DIGESTS;
  for (auto& d : out) {
    const auto semi = all.find(';');
    d = std::string(all.substr(0, semi));
    all = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);
  }
  return out;
}

PinnedEditorModel production_model() {
  const auto digests = build_digests();
  PinnedEditorModel m{"gemma4", "e2b-it-qat",
                      {PinnedBlob{digests[0], 545, "application/vnd.docker.container.image.v1+json"},
                       PinnedBlob{digests[1], 986833312, "application/vnd.ollama.image.projector"},
                       PinnedBlob{digests[2], 3349514112, "application/vnd.ollama.image.model"},
                       PinnedBlob{digests[3], 10174, "application/vnd.ollama.image.license"},
                       PinnedBlob{digests[4], 42, "application/vnd.ollama.image.params"}},
                      {}};
  m.manifest = pinned_manifest_bytes(m.blobs);
  return m;
}


#ifdef VIRETH_TEST_SEAMS
std::mutex g_seam_mutex;
std::optional<DownloadEndpoint> g_endpoint;
std::optional<PinnedEditorModel> g_pinned;
std::optional<UpdateEndpointOverride> g_updates;
std::optional<KnowledgeEndpointOverride> g_knowledge;
#endif

}  // namespace

std::uint64_t PinnedEditorModel::total() const {
  std::uint64_t sum = 0;
  for (const auto& b : blobs) sum += b.size;
  return sum;
}

DownloadEndpoint download_endpoint() {
#ifdef VIRETH_TEST_SEAMS
  std::lock_guard lock(g_seam_mutex);
  if (g_endpoint) return *g_endpoint;
#endif
  return production_endpoint();
}

PinnedEditorModel pinned_editor_model() {
  static const PinnedEditorModel production = production_model();
#ifdef VIRETH_TEST_SEAMS
  std::lock_guard lock(g_seam_mutex);
  if (g_pinned) return *g_pinned;
#endif
  return production;
}

std::optional<UpdateEndpointOverride> update_endpoint_override() {
#ifdef VIRETH_TEST_SEAMS
  std::lock_guard lock(g_seam_mutex);
  return g_updates;
#else
  return std::nullopt;
#endif
}

std::optional<KnowledgeEndpointOverride> knowledge_endpoint_override() {
#ifdef VIRETH_TEST_SEAMS
  std::lock_guard lock(g_seam_mutex);
  return g_knowledge;
#else
  return std::nullopt;
#endif
}

#ifdef VIRETH_TEST_SEAMS
namespace test_seam {
void point_updates_at(std::string endpoint, std::string pubkey, std::filesystem::path ca_file) {
  std::lock_guard lock(g_seam_mutex);
  g_updates = UpdateEndpointOverride{std::move(endpoint), std::move(pubkey), std::move(ca_file)};
}
void point_downloads_at(std::string host, int port, std::filesystem::path ca_file) {
  std::lock_guard lock(g_seam_mutex);
  g_endpoint = DownloadEndpoint{std::move(host), port, std::move(ca_file)};
}
void pin_editor_model(PinnedEditorModel model) {
  std::lock_guard lock(g_seam_mutex);
  g_pinned = std::move(model);
}
void point_knowledge_at(std::string server, std::filesystem::path ca_file) {
  std::lock_guard lock(g_seam_mutex);
  g_knowledge = KnowledgeEndpointOverride{std::move(server), std::move(ca_file)};
}
void restore_deployment() {
  std::lock_guard lock(g_seam_mutex);
  g_knowledge.reset();
  g_endpoint.reset();
  g_pinned.reset();
  g_updates.reset();
}
}  // namespace test_seam
#endif

}  // namespace vireth::model_download
