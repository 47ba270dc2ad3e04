// The application context: its configuration's fixed values, the windows' pages found in the
// asset table, and the first shipped program named as the server manager looks for it.
#include <gtest/gtest.h>

#include "pages/app_config/app_config.h"
#include "models/ollama_manager/sidecar_paths.h"
#include "pages/page_assets/page_serving.h"

namespace vireth::shell {
namespace {

TEST(AppConfig, TheContextHoldsTheConfigurationAndTheAssetTable) {
  const auto context = generated_context(page_assets::embedded_assets());
  EXPECT_EQ(context.assets, &page_assets::embedded_assets());
  EXPECT_EQ(context.configuration.version, "0.9.1");
  EXPECT_EQ(context.package.name, "Vireth");
  EXPECT_EQ(context.package.package_name, "vireth-app");
  EXPECT_EQ(std::to_string(context.package.version.major) + "." + std::to_string(context.package.version.minor) + "." +
                std::to_string(context.package.version.patch),
            context.configuration.version);
  EXPECT_EQ(context.configuration.plugin("deep-link"), (nlohmann::ordered_json{{"desktop", {{"schemes", {"vireth"}}}}}));
  const auto updater = context.configuration.plugin("updater");
  EXPECT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/latest.json"));
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"]["installMode"], "quiet");
  EXPECT_TRUE(context.configuration.plugin("store").is_null());
}

TEST(AppConfig, EveryWindowsPageIsInTheAssetTable) {
  const struct {
    const char* label;
    const char* key;
  } cases[] = {{"main", "/index.html"}, {"recording_overlay", "/src/overlay/index.html"}, {"answer_card", "/src/answer/index.html"}};
  ASSERT_EQ(configuration().windows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& window = configuration().windows[i];
    EXPECT_EQ(window.label, cases[i].label);
    const auto served = page_assets::serve_page(page_assets::embedded_assets(), window.page);
    ASSERT_TRUE(served) << window.label;
    EXPECT_EQ(served->key, cases[i].key);
  }
}

TEST(AppConfig, TheFirstShippedProgramIsTheServerTheManagerStarts) {
  const auto sidecars = configuration().sidecars;
  ASSERT_EQ(sidecars.size(), 23u);
  EXPECT_EQ(sidecars[0], "binaries/" + std::string(ollama::kServerFileName));
  EXPECT_EQ(sidecars[9], "binaries/libggml-cpu-alderlake.so");
  EXPECT_EQ(sidecars[22], "binaries/libggml-cpu-zen4.so");
}

}  // namespace
}  // namespace vireth::shell
