// The build's deployment values: the one host models are downloaded from (reached over HTTPS
// only, trusted through the system's certificate store) and the AI editor's pinned model. Test
// builds link a variant of this file with a switch that points both at a loopback server and
// trusts that server's CA; the one-host and HTTPS-only rules hold in every build.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vireth::model_download {

struct DownloadEndpoint {
  std::string host;                              // the only host downloads may name
  std::optional<int> port;                       // for requests built from the host; none: 443
  std::optional<std::filesystem::path> ca_file;  // the CA trusted instead (test builds only)
};

// The endpoint in force. Thread-safe.
DownloadEndpoint download_endpoint();

struct PinnedBlob {
  std::string digest;  // 64 lowercase hexadecimal characters, without "sha256:"
  std::uint64_t size = 0;
  std::string media_type;
};

struct PinnedEditorModel {
  std::string name;
  std::string tag;
  std::array<PinnedBlob, 5> blobs;  // configuration, projector, weights, licence, parameters
  std::string manifest;             // the exact bytes written to disk
  std::uint64_t total() const;
};

// The pinned model (its digests are the build's deployment values). Thread-safe.
PinnedEditorModel pinned_editor_model();
// The manifest bytes of a model with these blobs: compact JSON in the server's key order.
std::string pinned_manifest_bytes(const std::array<PinnedBlob, 5>& blobs);

// The self-update's endpoint and key as a test build points them elsewhere; none in a program,
// whose updater takes both from the built-in configuration. Thread-safe.
struct UpdateEndpointOverride {
  std::string endpoint;  // the release description's HTTPS address
  std::string pubkey;    // the Base64 of a minisign public-key file
  std::filesystem::path ca_file;
};
std::optional<UpdateEndpointOverride> update_endpoint_override();

// The knowledge update server in place of the built-in one (test builds only).
struct KnowledgeEndpointOverride {
  std::string server;  // "https://…"
  std::filesystem::path ca_file;
};
std::optional<KnowledgeEndpointOverride> knowledge_endpoint_override();

#ifdef VIRETH_TEST_SEAMS
namespace test_seam {
// Points the self-update at a loopback server whose certificate `ca_file` signed, with this key.
void point_updates_at(std::string endpoint, std::string pubkey, std::filesystem::path ca_file);
// Points downloads at a loopback server whose certificate `ca_file` signed.
void point_downloads_at(std::string host, int port, std::filesystem::path ca_file);
void pin_editor_model(PinnedEditorModel model);
// Points the knowledge updates at a loopback server whose certificate `ca_file` signed.
void point_knowledge_at(std::string server, std::filesystem::path ca_file);
void restore_deployment();
}  // namespace test_seam
#endif

}  // namespace vireth::model_download
