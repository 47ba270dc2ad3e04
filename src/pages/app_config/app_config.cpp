// The application's configuration as data.
#include "pages/app_config/app_config.h"

#include "pages/app_config/page_permissions.h"
#include "startup/updater/update_source.h"

namespace vireth::shell {
namespace {

constexpr std::array<WindowPage, 3> kWindows = {{
    {kMainWindow, "/"},
    {kRecordingOverlayWindow, "src/overlay/index.html"},
    {kAnswerCardWindow, "src/answer/index.html"},
}};

constexpr std::array<std::string_view, 2> kAssetAllow = {"$APPDATA/**", "$RESOURCE/**"};
constexpr std::array<std::string_view, 3> kAssetDeny = {"$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**"};
constexpr std::array<std::string_view, 4> kFsAllow = {"$RESOURCE", "$RESOURCE/**", "$APPDATA", "$APPDATA/**/*"};
// The resources are the program's own (models, sounds): the pages read them, they never write them.
constexpr std::array<std::string_view, 2> kDataFolder = {"$APPDATA", "$APPDATA/**/*"};
constexpr std::array<std::string_view, 3> kOpenerAllow = {"mailto:*", "http://*", "https://*"};

constexpr std::array<std::string_view, 5> kBundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                          "icons/icon.icns", "icons/icon.ico"};

constexpr std::array<std::string_view, 23> kSidecars = {
    "binaries/Vireth AI",
    "binaries/llama-server",
    "binaries/libllama-server-impl.dylib",
    "binaries/libllama-common.0.dylib",
    "binaries/libmtmd.0.dylib",
    "binaries/libllama.0.dylib",
    "binaries/libggml.0.dylib",
    "binaries/libggml-base.0.dylib",
    "binaries/libggml-blas.so",
    "binaries/libggml-cpu-alderlake.so",
    "binaries/libggml-cpu-cannonlake.so",
    "binaries/libggml-cpu-cascadelake.so",
    "binaries/libggml-cpu-cooperlake.so",
    "binaries/libggml-cpu-haswell.so",
    "binaries/libggml-cpu-icelake.so",
    "binaries/libggml-cpu-ivybridge.so",
    "binaries/libggml-cpu-piledriver.so",
    "binaries/libggml-cpu-sandybridge.so",
    "binaries/libggml-cpu-sapphirerapids.so",
    "binaries/libggml-cpu-skylakex.so",
    "binaries/libggml-cpu-sse42.so",
    "binaries/libggml-cpu-x64.so",
    "binaries/libggml-cpu-zen4.so",
};

const Configuration kConfiguration{
    .product_name = "Vireth",
    .main_binary_name = "Vireth",
    .version = VIRETH_VERSION,
    .identifier = "app.vireth.desktop",
    .dev_url = "http://127.0.0.1:1420/",
    .frontend_dist = "../dist",
    .windows = kWindows,
    .asset_protocol = true,
    .asset_protocol_scope = {kAssetAllow, kAssetDeny},
    .fs_scope = {kFsAllow, {}},
    .fs_write_scope = {kDataFolder, {}},
    .opener_scope = {kOpenerAllow, {}},
    .reveal_scope = {kDataFolder, {}},
    .bundle_icons = kBundleIcons,
    .sidecars = kSidecars,
};

}  // namespace

nlohmann::ordered_json Configuration::plugin(std::string_view name) const {
  if (name == "updater") return shell_plugins::updater::updater_plugin_settings();
  if (name == "deep-link") return {{"desktop", {{"schemes", {"vireth"}}}}};
  return nullptr;
}

const Configuration& configuration() { return kConfiguration; }

std::string content_security_policy(const page_assets::AssetTable& assets) {
  std::string policy = "default-src 'none'; script-src 'self'";
  for (const auto& digests : {assets.script_digests, assets.inline_script_digests}) {
    for (const auto digest : digests) policy.append(" ").append(digest);
  }
  policy.append(
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self'; media-src 'self' blob:; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  return policy;
}

ApplicationContext generated_context(const page_assets::AssetTable& assets) {
  return {kConfiguration,
          {.name = "Vireth", .version = {VIRETH_VERSION_MAJOR, VIRETH_VERSION_MINOR, VIRETH_VERSION_PATCH}, .authors = "Vireth developers", .description = "Vireth", .package_name = "vireth-app"},
          &assets};
}

}  // namespace vireth::shell
