// The updater against a loopback HTTPS server: signatures made by the `minisign` program, the
// release description's forms, the download with its status, size and signature checks, and
// the install into a bundle.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "startup/auto_update/tests/update_server.h"
#include "startup/updater/minisign.h"
#include "startup/updater/updater.h"

namespace vireth::shell_plugins::updater {
namespace {

namespace fs = std::filesystem;
using testing::UpdateServer;

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  Updater updater(std::optional<fs::path> executable = std::nullopt) {
    auto built = Updater::build(configured_updater(std::move(executable), "linux", "x86_64"), runtime);
    EXPECT_TRUE(built.has_value()) << built.error().message;
    return std::move(*built);
  }
  UpdateDescriptor offered() {
    auto found = updater().check();
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : UpdateDescriptor{};
  }

  const fs::path dir = fs::path(::testing::TempDir()) / "updater";
  UpdateServer server{dir};
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
};

TEST_F(UpdaterTest, SignaturesOfTheMinisignProgram) {
  const std::string package = "the package bytes";
  const auto key = parse_public_key(server.pubkey());
  ASSERT_TRUE(key.has_value()) << key.error();
  const auto made = server.sign(package);
  auto other_comment = UpdateServer::base64("untrusted comment: x\n");
  // The trusted comment is signed: a signature file whose comment was changed does not verify.
  std::string comment_changed;
  {
    std::vector<unsigned char> raw(made.size());
    std::size_t length = 0;
    ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), made.data(), made.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    std::string file(reinterpret_cast<const char*>(raw.data()), length);
    const auto at = file.find("trusted comment: release");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 24, "trusted comment: rel3ase");
    comment_changed = UpdateServer::base64(file);
  }
  const struct {
    const char* name;
    std::string signature;
    std::string data;
    std::optional<SignatureFault> fault;
  } cases[] = {
      {"digest signature", made, package, std::nullopt},
      {"legacy signature", server.sign(package, false, true), package, std::nullopt},
      {"one byte changed", made, "the package byteS", SignatureFault::mismatch},
      {"another key", server.sign(package, true), package, SignatureFault::mismatch},
      {"not Base64", "not base64 at all!", package, SignatureFault::not_base64},
      {"not UTF-8", UpdateServer::base64("\xff\xfe signature"), package, SignatureFault::not_utf8},
      {"not a signature file", other_comment, package, SignatureFault::mismatch},
      {"trusted comment changed", comment_changed, package, SignatureFault::mismatch},
  };
  // Each case over the bytes in memory and over a file holding them (read in pieces for a digest
  // signature).
  const auto file_of = dir / "signed.bin";
  for (const auto& c : cases) {
    std::ofstream(file_of, std::ios::binary | std::ios::trunc) << c.data;
    for (const auto& verified : {verify_signature(*key, c.signature, c.data), verify_file_signature(*key, c.signature, file_of)}) {
      if (!c.fault) {
        EXPECT_TRUE(verified.has_value()) << c.name << ": " << verified.error().message;
      } else {
        ASSERT_FALSE(verified.has_value()) << c.name;
        EXPECT_EQ(verified.error().fault, *c.fault) << c.name << ": " << verified.error().message;
      }
    }
  }
  EXPECT_EQ(verify_file_signature(*key, made, dir / "missing.bin").error().fault, SignatureFault::unreadable);

}

TEST_F(UpdaterTest, BuildNeedsAnEndpointAKeyAndAPlatformPackagesAreMadeFor) {
  auto config = configured_updater(std::nullopt, "linux", "x86_64");
  const struct {
    const char* name;
    std::function<void(UpdaterConfig&)> change;
    UpdaterErrorKind kind;
  } cases[] = {
      {"no endpoint", [](UpdaterConfig& c) { c.endpoints.clear(); }, UpdaterErrorKind::no_endpoint},
      {"plain HTTP", [](UpdaterConfig& c) { c.endpoints = {"http://localhost/latest.json"}; }, UpdaterErrorKind::bad_address},
      {"no key", [](UpdaterConfig& c) { c.pubkey = UpdateServer::base64("untrusted comment: x\nRWQ=\n"); }, UpdaterErrorKind::other},
      {"other system", [](UpdaterConfig& c) { c.os = "plan9"; }, UpdaterErrorKind::unsupported_os},
      {"other processor", [](UpdaterConfig& c) { c.arch = "mips"; }, UpdaterErrorKind::unsupported_arch},
  };
  for (const auto& c : cases) {
    auto changed = config;
    c.change(changed);
    const auto built = Updater::build(changed, runtime);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_EQ(built.error().kind, c.kind) << c.name << ": " << built.error().message;
  }
}

TEST_F(UpdaterTest, CheckReadsTheReleaseDescription) {
  server.publish("1.2.0", "package", std::nullopt, "- Faster start");
  const auto found = updater().check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error().message);
  EXPECT_EQ((*found)->version, "1.2.0");
  EXPECT_EQ((*found)->notes, "- Faster start");
  EXPECT_EQ((*found)->pub_date, "2026-12-01T09:00:00Z");
  EXPECT_EQ((*found)->url, server.https().url("/1.2.0.bin"));

  const nlohmann::json platform = {{"linux-x86_64", {{"url", server.https().url("/p.bin")}, {"signature", "c2ln"}}}};
  const struct {
    const char* name;
    std::optional<nlohmann::json> description;  // none: the raw text below
    std::string raw;
    std::optional<UpdaterErrorKind> kind;  // none: no update
  } cases[] = {
      {"the running version", nlohmann::json{{"version", "0.9.1"}, {"platforms", platform}}, "", std::nullopt},
      {"an older version", nlohmann::json{{"version", "v0.8"}, {"notes", nullptr}, {"platforms", platform}}, "", std::nullopt},
      {"empty body", std::nullopt, "", UpdaterErrorKind::no_description},
      {"not JSON", std::nullopt, "<html>", UpdaterErrorKind::bad_description},
      {"no version", nlohmann::json{{"platforms", platform}}, "", UpdaterErrorKind::bad_description},
      {"notes not text", nlohmann::json{{"version", "2.0"}, {"notes", 3}, {"platforms", platform}}, "", UpdaterErrorKind::bad_description},
      {"unreadable version", nlohmann::json{{"version", "next"}, {"platforms", platform}}, "", UpdaterErrorKind::bad_version},
      {"other platforms only",
       nlohmann::json{{"version", "2.0"}, {"platforms", {{"darwin-aarch64", platform["linux-x86_64"]}}}}, "",
       UpdaterErrorKind::platform_missing},
      {"bad package address",
       nlohmann::json{{"version", "2.0"}, {"platforms", {{"linux-x86_64", {{"url", "::"}, {"signature", "c2ln"}}}}}}, "",
       UpdaterErrorKind::bad_address},
  };
  auto elsewhere = server.https().url("/p.bin");
  elsewhere.replace(elsewhere.find("localhost"), 9, "127.0.0.1");
  const struct {
    const char* name;
    nlohmann::json description;
  } more[] = {{"the package on another host",
               nlohmann::json{{"version", "2.0"}, {"platforms", {{"linux-x86_64", {{"url", elsewhere}, {"signature", "c2ln"}}}}}}}};
  for (const auto& c : more) {
    server.describe(c.description);
    const auto result = updater().check();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, UpdaterErrorKind::bad_address) << c.name << ": " << result.error().message;
  }
  for (const auto& c : cases) {
    if (c.description) server.describe(*c.description);
    else server.https().put_file("/latest.json", c.raw);
    const auto result = updater().check();
    if (!c.kind) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
      EXPECT_FALSE(result->has_value()) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().kind, *c.kind) << c.name << ": " << result.error().message;
    }
  }

  // A server answering with an error status has no description; no server at all is the
  // client's failure.
  server.https().script("/latest.json", {{{"status", 404}}, {{"status", 503}}});
  EXPECT_EQ(updater().check().error().kind, UpdaterErrorKind::no_description);
  EXPECT_EQ(updater().check().error().kind, UpdaterErrorKind::no_description);
  model_download::test_seam::point_updates_at("https://127.0.0.1:1/latest.json", server.pubkey(), server.https().ca_file());
  EXPECT_EQ(updater().check().error().kind, UpdaterErrorKind::http_client);
}

TEST_F(UpdaterTest, DownloadReportsChunksAndVerifiesTheSignature) {
  const std::string package(200'000, 'p');
  server.publish("1.2.0", package);
  const auto update = offered();
  const auto file = dir / "package.part";
  const auto file_text = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::uint64_t received = 0;
  std::vector<std::optional<std::uint64_t>> sizes;
  bool written_as_it_arrives = true;
  int finished = 0;
  const auto downloaded = updater().download(
      update, file,
      [&](std::size_t chunk, std::optional<std::uint64_t> size) {
        received += chunk, sizes.push_back(size);
        // Each chunk is in the file by the time it is reported: nothing is held back in memory.
        std::error_code ec;
        written_as_it_arrives = written_as_it_arrives && fs::file_size(file, ec) == received;
      },
      [&] { ++finished; });
  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().message;
  EXPECT_EQ(file_text(), package);
  EXPECT_EQ((fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all)), fs::perms::none);
  EXPECT_EQ(received, package.size());
  EXPECT_TRUE(written_as_it_arrives);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(sizes.empty());
  for (const auto& s : sizes) EXPECT_EQ(s, package.size());
  EXPECT_TRUE(updater().verify(update, file).has_value());

  const struct {
    const char* name;
    nlohmann::json step;
    UpdaterErrorKind kind;
    std::string message;
  } cases[] = {
      {"error status", {{"status", 503}}, UpdaterErrorKind::network, "Download request failed with status: 503 Service Unavailable"},
      {"other bytes", {{"corrupt", true}}, UpdaterErrorKind::signature_mismatch, ""},
      {"broken off", {{"drop_after", 1000}}, UpdaterErrorKind::http_client, ""},
      {"announced over 512 MiB", {{"length", (std::uint64_t{512} << 20) + 1}}, UpdaterErrorKind::too_large,
       "the update package is larger than 512 MiB"},
      {"redirected", {{"status", 302}, {"location", "/elsewhere.bin"}}, UpdaterErrorKind::redirect,
       "the package address answered with a redirect (302 Found), not followed"},
  };
  for (const auto& c : cases) {
    server.https().script("/1.2.0.bin", nlohmann::json::array({c.step}));
    const auto failed = updater().download(update, file);
    ASSERT_FALSE(failed.has_value()) << c.name;
    EXPECT_EQ(failed.error().kind, c.kind) << c.name << ": " << failed.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(failed.error().message, c.message) << c.name;
    }
    EXPECT_FALSE(fs::exists(file)) << c.name << ": a refused package is not left behind";
  }

  // Without a Content-Length the chunks carry no size, and the package still arrives.
  server.https().script("/1.2.0.bin", nlohmann::json::array({{{"length", "missing"}}}));
  sizes.clear();
  const auto unsized = updater().download(update, file, [&](std::size_t, std::optional<std::uint64_t> size) { sizes.push_back(size); });
  ASSERT_TRUE(unsized.has_value()) << unsized.error().message;
  EXPECT_EQ(file_text(), package);
  for (const auto& s : sizes) EXPECT_EQ(s, std::nullopt);
}

// A server whose certificate is not trusted is not a connection that failed; a description
// dripped byte by byte ends at the whole request's deadline.
TEST_F(UpdaterTest, AnUntrustedServerAndADrippedDescription) {
  server.publish("1.2.0", "package");
  testing::HttpsTestServer stranger(dir / "stranger");
  ASSERT_TRUE(stranger.ok());
  auto config = configured_updater(std::nullopt, "linux", "x86_64");
  config.ca_file = stranger.ca_file();
  auto untrusting = Updater::build(config, runtime);
  ASSERT_TRUE(untrusting.has_value());
  const auto refused = untrusting->check();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, UpdaterErrorKind::untrusted_certificate) << refused.error().message;

  config = configured_updater(std::nullopt, "linux", "x86_64");
  config.description_deadline = std::chrono::seconds(2);
  auto patient = Updater::build(config, runtime);
  ASSERT_TRUE(patient.has_value());
  server.https().script("/latest.json", nlohmann::json::array({{{"drip", 500}}}));
  const auto started = std::chrono::steady_clock::now();
  const auto dripped = patient->check();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(dripped.has_value());
  EXPECT_EQ(dripped.error().kind, UpdaterErrorKind::http_client) << dripped.error().message;
  EXPECT_LT(took, std::chrono::seconds(30)) << "the description's deadline did not end the check";
}

TEST_F(UpdaterTest, InstallReplacesTheBundlesProgramOnly) {
  EXPECT_EQ(bundle_of("/usr/bin/vireth"), std::nullopt);
  EXPECT_EQ(bundle_of("/opt/Vireth.app/Contents/MacOS/vireth"), fs::path("/opt/Vireth.app"));
  EXPECT_EQ(bundle_of("/opt/Vireth.apps/Contents/MacOS/vireth"), std::nullopt);
  EXPECT_EQ(bundle_of("/opt/Vireth.app/Contents/bin/vireth"), std::nullopt);

  // On Linux the program runs from no bundle: there is nowhere to install.
  const auto package = dir / "package.bin";
  std::ofstream(package, std::ios::binary) << "new program";
  const auto linux_install = updater(fs::path("/usr/bin/vireth")).install(package);
  ASSERT_FALSE(linux_install.has_value());
  EXPECT_EQ(linux_install.error().kind, UpdaterErrorKind::no_install_location);

  const auto program = dir / "Vireth.app" / "Contents" / "MacOS" / "vireth";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "old";
  EXPECT_EQ(updater(program).install(dir / "missing.bin").error().kind, UpdaterErrorKind::file_system);
  ASSERT_TRUE(updater(program).install(package).has_value());
  std::ifstream in(program);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new program");
  EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_FALSE(fs::exists(program.string() + ".part"));
}

}  // namespace
}  // namespace vireth::shell_plugins::updater
