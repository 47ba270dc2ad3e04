// The asset table built from the page bundle and the pages served from it: the fallbacks of the
// windows' paths, content types, bytes equal to the bundle's files, the scripts' digests; the
// build tool on a folder of the test's own.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "test_fixtures.h"
#include "pages/page_assets/asset_table.h"
#include "pages/page_assets/pack.h"
#include "pages/page_assets/page_serving.h"

namespace vireth::page_assets {
namespace {

namespace fs = std::filesystem;

fs::path bundle_folder() {
  return test_fixtures::from_environment("VIRETH_PAGE_BUNDLE", test_fixtures::binary_dir() / "web-bundle");
}

// The one key of the table that starts with `prefix` and ends with `suffix` (file names carry a
// content hash); empty when there is not exactly one.
std::string key_like(std::string_view prefix, std::string_view suffix) {
  std::vector<std::string> found;
  for (const auto& entry : embedded_assets().entries) {
    if (entry.key.starts_with(prefix) && entry.key.ends_with(suffix) && entry.key.size() > prefix.size() + suffix.size()) {
      found.emplace_back(entry.key);
    }
  }
  return found.size() == 1 ? found[0] : std::string();
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An asset table over a packed bundle, as the generated source makes one.
struct TableOver {
  explicit TableOver(const PackedBundle& bundle) {
    for (const auto& f : bundle.files) {
      entries.push_back({f.key, {reinterpret_cast<const unsigned char*>(f.compressed.data()), f.compressed.size()}});
    }
    for (const auto& d : bundle.script_digests) digests.push_back(d);
    table = {entries, digests, {}};
  }
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> digests;
  AssetTable table;
};

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(EmbeddedAssets, HoldEveryFileOfTheBundleUnderItsKey) {
  const auto& table = embedded_assets();
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(bundle_folder())) {
    if (entry.is_regular_file()) files.insert("/" + entry.path().lexically_relative(bundle_folder()).generic_string());
  }
  std::set<std::string> keys;
  for (const auto& entry : table.entries) keys.insert(std::string(entry.key));
  EXPECT_EQ(keys, files);
  EXPECT_EQ(keys.size(), table.entries.size());
  for (const auto& key : files) {
    const auto compressed = table.find(key);
    ASSERT_TRUE(compressed) << key;
    EXPECT_EQ(decompress(*compressed), file_bytes(bundle_folder() / key.substr(1))) << key;
  }
  EXPECT_FALSE(table.find("index.html"));
  EXPECT_FALSE(table.find("/index.htm"));
}

TEST(EmbeddedAssets, HoldThePagesScriptsStyleSheetsImagesAndEveryFontFace) {
  std::map<std::string, int> kinds;
  for (const auto& entry : embedded_assets().entries) {
    const auto key = std::string(entry.key);
    const auto dot = key.rfind('.');
    kinds[key.starts_with("/assets/ibm-plex-") ? "font" : key.substr(dot + 1)] += 1;
  }
  EXPECT_EQ(embedded_assets().entries.size(), 97u);
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"css", 3}, {"font", 78}, {"html", 3}, {"js", 6}, {"png", 7}}));
  for (const char* page : {"/index.html", "/src/overlay/index.html", "/src/answer/index.html", "/favicon-32.png",
                           "/favicon-512.png", "/apple-touch-icon.png", "/og-image.png", "/vireth-lockup.png"}) {
    EXPECT_TRUE(embedded_assets().find(page)) << page;
  }
  for (const char* script : {"/assets/index-", "/assets/overlay-", "/assets/runtime-", "/assets/answer-card-", "/assets/helpers-"}) {
    EXPECT_NE(key_like(script, ".js"), "") << script;
  }
  // The answer card's entry beside its chunk.
  std::set<std::string> answer_scripts;
  for (const auto& entry : embedded_assets().entries) {
    if (entry.key.starts_with("/assets/answer-") && entry.key.ends_with(".js")) answer_scripts.emplace(entry.key);
  }
  EXPECT_EQ(answer_scripts.size(), 2u);
  // Every face: Sans in six subsets and four weights, Mono in five subsets and three, WOFF2 and WOFF.
  for (const char* family : {"sans", "mono"}) {
    for (const char* subset : {"cyrillic", "cyrillic-ext", "greek", "latin", "latin-ext", "vietnamese"}) {
      for (const char* weight : {"400", "500", "600", "700"}) {
        const bool declared = std::string(family) == "sans" || (std::string(subset) != "greek" && std::string(weight) != "700");
        for (const char* format : {".woff2", ".woff"}) {
          const auto prefix = std::string("/assets/ibm-plex-") + family + "-" + subset + "-" + weight + "-normal-";
          EXPECT_EQ(key_like(prefix, format) != "", declared) << prefix << format;
        }
      }
    }
  }
}

TEST(EmbeddedAssets, PagePathsFallBackAsTheWindowsNeedAndCarryTheirContentType) {
  const auto overlay_script = key_like("/assets/overlay-", ".js");
  const auto main_style = key_like("/assets/index-", ".css");
  const auto font = key_like("/assets/ibm-plex-sans-latin-400-normal-", ".woff");
  const auto font2 = key_like("/assets/ibm-plex-sans-latin-400-normal-", ".woff2");
  const struct {
    std::string path;
    std::string key;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},
      {"/src/overlay", "/src/overlay/index.html", "text/html"},
      {"/src/overlay/", "/src/overlay/index.html", "text/html"},
      {"src/overlay/index.html", "/src/overlay/index.html", "text/html"},
      {"/src/answer/index.html", "/src/answer/index.html", "text/html"},
      {"/settings/history", "/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {overlay_script, overlay_script, "text/javascript"},
      {main_style, main_style, "text/css"},
      {"/favicon-32.png", "/favicon-32.png", "image/png"},
      {font, font, "application/font-woff"},
      {font2, font2, "application/font-woff"},
  };
  for (const auto& c : cases) {
    const auto served = serve_page(embedded_assets(), c.path);
    ASSERT_TRUE(served) << c.path << ": " << served.error();
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->body, file_bytes(bundle_folder() / c.key.substr(1))) << c.path;
  }
}

TEST(EmbeddedAssets, ScriptDigestsAreThoseOfTheServedScripts) {
  const auto& table = embedded_assets();
  std::vector<std::string> expected;
  for (const auto& entry : table.entries) {
    if (!entry.key.ends_with(".js")) continue;
    const auto served = serve_page(table, entry.key);
    ASSERT_TRUE(served);
    expected.push_back(script_digest(served->body));
  }
  ASSERT_EQ(expected.size(), 6u);
  ASSERT_EQ(table.script_digests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table.script_digests[i], expected[i]);
    EXPECT_EQ(table.script_digests[i].size(), 53u);
  }
  EXPECT_TRUE(table.inline_script_digests.empty());
}

// The digests against another tool's reading of the bytes each script is served with:
// `openssl dgst -sha256 -binary | base64`.
TEST(EmbeddedAssets, ScriptDigestsAreOpensslsDigestsOfTheServedScripts) {
  const auto& table = embedded_assets();
  const fs::path folder = fs::path(::testing::TempDir()) / "served-scripts";
  fs::create_directories(folder);
  std::vector<std::string> expected;
  for (const auto& entry : table.entries) {
    if (!entry.key.ends_with(".js")) continue;
    const auto served = serve_page(table, entry.key);
    ASSERT_TRUE(served) << entry.key;
    const fs::path file = folder / fs::path(std::string(entry.key)).filename();
    write_file(file, served->body);
    const std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string out;
    char buffer[256];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    ASSERT_EQ(out.size(), 44u) << entry.key << ": " << out;
    expected.push_back("'sha256-" + out + "'");
  }
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(table.script_digests.begin(), table.script_digests.end()), expected);
}

TEST(ScriptDigest, IsTheBase64OfTheSha256InPolicyForm) {
  EXPECT_EQ(script_digest("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(script_digest(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(ContentType, ComesFromTheContentBeforeTheExtension) {
  const struct {
    const char* name;
    std::string bytes;
    const char* type;
  } cases[] = {
      {"/a.png", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/a.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"/a.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/a.gif", "GIF89a..", "image/gif"},
      {"/f.woff", "wOFF\x00\x01", "application/font-woff"},
      {"/f.woff2", "wOF2\x00\x01", "application/font-woff"},
      {"/page.html", "<!doctype html>", "text/html"},
      {"/x.js", "export {}", "text/javascript"},
      {"/x.css", "body{}", "text/css"},
      {"/folder.js/readme", "text", "application/octet-stream"},
      {"/noextension", "", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_of(c.name, c.bytes), c.type) << c.name;
}

class PackFolder : public ::testing::Test {
 protected:
  fs::path folder = fs::path(::testing::TempDir()) / "bundle";
  void SetUp() override {
    fs::remove_all(folder);
    write_file(folder / "page.html", "<p>page</p>");
    write_file(folder / "assets" / "b.js", "export const b = 2;");
    write_file(folder / "assets" / "a.js", "export const a = 1;");
    write_file(folder / "assets" / "empty.css", "");
  }
};

TEST_F(PackFolder, KeysAreSortedAndEachFileIsItsOwnStream) {
  const auto bundle = pack_folder(folder);
  ASSERT_TRUE(bundle) << bundle.error();
  TableOver over(*bundle);
  std::vector<std::string> keys;
  for (const auto& f : bundle->files) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/a.js", "/assets/b.js", "/assets/empty.css", "/page.html"}));
  EXPECT_EQ(bundle->script_digests,
            (std::vector<std::string>{script_digest("export const a = 1;"), script_digest("export const b = 2;")}));
  EXPECT_EQ(decompress(*over.table.find("/assets/b.js")), "export const b = 2;");
  EXPECT_EQ(decompress(*over.table.find("/assets/empty.css")), "");
  // No "/index.html" in this bundle: an unknown path has nothing to fall back to.
  EXPECT_EQ(serve_page(over.table, "/page")->key, "/page.html");
  EXPECT_EQ(serve_page(over.table, "/other").error(), "asset not found: /other");
}

TEST_F(PackFolder, AChangedScriptChangesItsDigest) {
  const auto before = pack_folder(folder);
  write_file(folder / "assets" / "b.js", "export const b = 3;");
  const auto after = pack_folder(folder);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->script_digests[0], after->script_digests[0]);
  EXPECT_NE(before->script_digests[1], after->script_digests[1]);
  EXPECT_EQ(after->script_digests[1], script_digest("export const b = 3;"));
}

TEST_F(PackFolder, AMissingFolderAndABrokenStreamFail) {
  EXPECT_EQ(pack_folder(folder / "absent").error(), "the page bundle folder does not exist: " + (folder / "absent").string());
  const unsigned char broken[] = {0x1b, 0x10, 0x00, 0x00};
  EXPECT_EQ(decompress(broken).error(), "the asset is not one whole Brotli stream");
  auto bundle = pack_folder(folder);
  bundle->files.back().compressed.pop_back();  // "/page.html" cut short
  TableOver over(*bundle);
  EXPECT_EQ(serve_page(over.table, "/page.html").error(), "/page.html: the asset is not one whole Brotli stream");
}

}  // namespace
}  // namespace vireth::page_assets
