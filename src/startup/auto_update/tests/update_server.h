// The self-update's test server: the loopback HTTPS server of the download tests serving a
// release description at "/latest.json" and packages signed with a minisign key made for the
// test by the `minisign` program. Constructing it points the updater at the server; destroying
// it restores the build's endpoint.
#pragma once

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "models/model_download_manager/deployment.h"
#include "tests/servers/https_test_server.h"

namespace vireth::testing {

class UpdateServer {
 public:
  explicit UpdateServer(const std::filesystem::path& dir) : dir_(dir), https_(prepared(dir) / "https") {
    keys_ok_ = make_key("key") && make_key("other");
    pubkey_ = base64(read(dir_ / "key.pub"));
    model_download::test_seam::point_updates_at(https_.url("/latest.json"), pubkey_, https_.ca_file());
  }
  ~UpdateServer() { model_download::test_seam::restore_deployment(); }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool ok() const { return keys_ok_ && https_.ok(); }
  HttpsTestServer& https() { return https_; }
  const std::string& pubkey() const { return pubkey_; }

  // The signature of `bytes` as a release description carries it, made with the test's key or
  // with another one; `legacy` signs the bytes themselves instead of their digest.
  std::string sign(const std::string& bytes, bool other_key = false, bool legacy = false) const {
    const auto file = dir_ / "to-sign.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> argv = {"/usr/bin/minisign", "-S", "-s", (dir_ / (other_key ? "other.sec" : "key.sec")).string(),
                                     "-m", file.string(), "-t", "release"};
    if (legacy) argv.push_back("-l");
    if (!HttpsTestServer::run(argv)) return {};
    return base64(read(dir_ / "to-sign.bin.minisig"));
  }

  // Serves `bytes` at "/<version>.bin" and a description of that release for this platform.
  void publish(const std::string& version, const std::string& bytes, const std::optional<std::string>& signature = {},
               const std::string& notes = "Faster") const {
    https_.put_file("/" + version + ".bin", bytes);
    describe({{"version", version},
              {"notes", notes},
              {"pub_date", "2026-12-01T09:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", https_.url("/" + version + ".bin")}, {"signature", signature ? *signature : sign(bytes)}}}}}});
  }
  void describe(const nlohmann::json& description) const { https_.put_file("/latest.json", description.dump()); }

  static std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
  }

 private:
  static const std::filesystem::path& prepared(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "https");
    return dir;
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool make_key(const std::string& name) const {
    return HttpsTestServer::run({"/usr/bin/minisign", "-G", "-W", "-p", (dir_ / (name + ".pub")).string(), "-s",
                (dir_ / (name + ".sec")).string()});
  }

  std::filesystem::path dir_;
  HttpsTestServer https_;
  bool keys_ok_ = false;
  std::string pubkey_;
};

}  // namespace vireth::testing
