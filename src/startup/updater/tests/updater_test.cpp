// The updater against a loopback HTTPS server: signatures made by the `minisign` program, the
// release description's forms, the download with its status, size and signature checks, and
// the install into a bundle.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "startup/auto_update/tests/update_server.h"
#include "startup/updater/folder_swap.h"
#include "startup/updater/tests/install_folder_fixture.h"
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

// A user install from a release archive, and the archives of the release after it.
class FolderSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir);
    testing::make_install_tree(folder, "1.0.0");
    archive = release("2.0.0");
  }
  // A release archive whose one folder holds what `shape` leaves of the next release's tree.
  fs::path release(const std::string& name, const std::function<void(const fs::path&)>& shape = {}) {
    const auto top = dir / "made" / name / ("vireth-" + name);
    testing::make_install_tree(top, "2.0.0");
    if (shape) shape(top);
    const auto file = dir / (name + ".tar.gz");
    EXPECT_TRUE(testing::make_archive(top, file));
    return file;
  }
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.parent_path())) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  const fs::path dir = fs::path(::testing::TempDir()) / "folder-swap";
  const fs::path folder = dir / "home" / "Applications" / "vireth";
  const fs::path program = folder / "lib" / "vireth" / "vireth";
  fs::path archive;
};

TEST_F(FolderSwapTest, TheInstallFolderIsReplacedWhole) {
  ASSERT_EQ(testing::started_version(folder), "1.0.0");
  const auto swapped = swap_in_folder(program, archive);
  ASSERT_TRUE(swapped.has_value()) << swapped.error().message;
  EXPECT_EQ(testing::started_version(folder), "2.0.0");
  EXPECT_TRUE(fs::exists(folder / "share" / "vireth" / "resources" / "only-in-2.0.0"));
  EXPECT_FALSE(fs::exists(folder / "share" / "vireth" / "resources" / "only-in-1.0.0")) << "the old tree is mixed in";
  EXPECT_EQ(beside(), std::vector<std::string>{"vireth"}) << "the unpacking or the old tree is left beside";
}

TEST_F(FolderSwapTest, WhereItCannotReplaceItselfOrThePackageIsNoUpdateTheOldFolderStands) {
  // Where the program runs from.
  const struct {
    const char* executable;
    std::optional<fs::path> folder;
  } layouts[] = {
      {"/home/u/vireth/lib/vireth/vireth", fs::path("/home/u/vireth")},
      {"/usr/lib/vireth/vireth", fs::path("/usr")},
      {"/home/u/src/build/bin/vireth", std::nullopt},
      {"/home/u/vireth/lib/other/vireth", std::nullopt},
      {"lib/vireth/vireth", std::nullopt},
  };
  for (const auto& l : layouts) EXPECT_EQ(install_folder_of(l.executable), l.folder) << l.executable;
  for (const char* system : {"/usr/lib/vireth/vireth", "/usr/local/lib/vireth/vireth", "/opt/lib/vireth/vireth"}) {
    const auto refused = swap_in_folder(system, archive);
    ASSERT_FALSE(refused.has_value()) << system;
    EXPECT_EQ(refused.error().kind, UpdaterErrorKind::package_managed) << system;
    EXPECT_NE(refused.error().message.find("package manager"), std::string::npos);
  }
  EXPECT_EQ(swap_in_folder(dir / "build" / "bin" / "vireth", archive).error().kind, UpdaterErrorKind::no_install_location);

  // Archives that are no update of this program.
  const auto garbage = dir / "garbage.tar.gz";
  std::ofstream(garbage) << "not an archive";
  const auto two_tops = dir / "two.tar.gz";
  {
    const auto made = dir / "made" / "two";
    testing::make_install_tree(made / "a", "2.0.0");
    testing::make_install_tree(made / "b", "2.0.0");
    ASSERT_EQ(std::system(("/usr/bin/tar -czf '" + two_tops.string() + "' -C '" + made.string() + "' a b").c_str()), 0);
  }
  const struct {
    const char* name;
    fs::path package;
    UpdaterErrorKind kind;
  } packages[] = {
      {"not an archive", garbage, UpdaterErrorKind::bad_package},
      {"two folders", two_tops, UpdaterErrorKind::bad_package},
      {"no program", release("no-program", [](const fs::path& t) { fs::remove(t / "lib" / "vireth" / "vireth"); }),
       UpdaterErrorKind::bad_package},
      {"a program that cannot run",
       release("no-exec", [](const fs::path& t) { fs::permissions(t / "lib" / "vireth" / "vireth", fs::perms::owner_read | fs::perms::owner_write); }),
       UpdaterErrorKind::bad_package},
      {"the program a link", release("linked", [](const fs::path& t) {
         fs::remove(t / "lib" / "vireth" / "vireth");
         fs::create_symlink("/bin/true", t / "lib" / "vireth" / "vireth");
       }),
       UpdaterErrorKind::bad_package},
      {"a link out of the tree", release("escaping", [](const fs::path& t) { fs::create_symlink("../../../../etc", t / "share" / "etc"); }),
       UpdaterErrorKind::bad_package},
      {"missing", dir / "missing.tar.gz", UpdaterErrorKind::file_system},
  };
  for (const auto& p : packages) {
    const auto refused = swap_in_folder(program, p.package);
    ASSERT_FALSE(refused.has_value()) << p.name;
    EXPECT_EQ(refused.error().kind, p.kind) << p.name << ": " << refused.error().message;
    EXPECT_EQ(testing::started_version(folder), "1.0.0") << p.name;
    EXPECT_EQ(beside(), std::vector<std::string>{"vireth"}) << p.name;
  }
  // Through the updater: the install on Linux is this swap.
  UpdaterConfig config = configured_updater(program, "linux", "x86_64");
  runtime::Runtime runtime{runtime::Runtime::Options{1, 1}};
  auto updater = Updater::build(config, runtime);
  ASSERT_TRUE(updater.has_value());
  ASSERT_TRUE(updater->install(archive).has_value());
  EXPECT_EQ(testing::started_version(folder), "2.0.0");
}

// The process ends at each step of the swap: the folder's program still starts, the old one
// before the exchange and the new one after it, and the next attempt clears what was left.
TEST_F(FolderSwapTest, ACrashAtAnyStepLeavesAProgramThatStarts) {
  const struct {
    SwapStep step;
    const char* runs;
  } crashes[] = {
      {SwapStep::staged, "1.0.0"},
      {SwapStep::unpacked, "1.0.0"},
      {SwapStep::checked, "1.0.0"},
      {SwapStep::exchanged, "2.0.0"},
  };
  for (const auto& c : crashes) {
    fs::remove_all(folder);
    testing::make_install_tree(folder, "1.0.0");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)swap_in_folder(program, archive, [&](SwapStep at) {
        if (at == c.step) ::_exit(7);
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the swap did not reach its step " << static_cast<int>(c.step);
    EXPECT_EQ(testing::started_version(folder), c.runs) << "crashed at step " << static_cast<int>(c.step);
    const auto again = swap_in_folder(program, archive);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(testing::started_version(folder), "2.0.0");
    EXPECT_FALSE(fs::exists(folder / "share" / "vireth" / "resources" / "only-in-1.0.0"));
    EXPECT_EQ(beside(), std::vector<std::string>{"vireth"});
  }
}

}  // namespace
}  // namespace vireth::shell_plugins::updater
