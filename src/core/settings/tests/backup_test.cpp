// Tests of the store's copies: the API keys blanked in every copy of a readable store, the rest
// kept byte for byte, an unreadable store copied as it is, and the copies pruned to the newest
// few, at start and whenever a copy is made.
#include <sys/stat.h>

#include <fstream>

#include "core/settings/backup.h"
#include "store_fixture.h"

namespace vireth::settings {
namespace {

// A record in its array form whose key map is `keys`: every other element is a number.
std::string array_record_with_keys(const std::string& keys) {
  const auto keys_at = [] {
    const auto all = app_settings_keys();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), "post_process_api_keys") - all.begin());
  }();
  std::string text = R"({"settings":[)";
  for (std::size_t i = 0; i < keys_at + 2; ++i) text += (i ? "," : "") + (i == keys_at ? keys : "\"x\"");
  return text + "]}";
}

TEST(BlankApiKeys, BlanksEveryKeyAndKeepsEveryOtherByte) {
  const struct {
    const char* what;
    std::string text, blanked;
  } cases[] = {
      {"object form, laid out", "{\n  \"settings\": {\n    \"post_process_api_keys\": {\n      \"ollama\": \"sk-1\",\n"
                                "      \"apple_intelligence\":\"sk-2\" },\n    \"selected_model\": \"sk-1\"\n  }\n}\n",
       "{\n  \"settings\": {\n    \"post_process_api_keys\": {\n      \"ollama\": \"\",\n"
       "      \"apple_intelligence\":\"\" },\n    \"selected_model\": \"sk-1\"\n  }\n}\n"},
      {"escapes in names and values", R"({"settings":{"post_process_api_key\u0073":{"o\"x":"sk-\"q\\"}}})",
       R"({"settings":{"post_process_api_key\u0073":{"o\"x":""}}})"},
      {"other keys of the store and other fields", R"({"other":{"post_process_api_keys":{"a":"k"}},"settings":{"post_process_models":{"a":"m"},"x":{"post_process_api_keys":{"a":"k"}}}})",
       R"({"other":{"post_process_api_keys":{"a":"k"}},"settings":{"post_process_models":{"a":"m"},"x":{"post_process_api_keys":{"a":"k"}}}})"},
      {"a map of another shape", R"({"settings":{"post_process_api_keys":{"a":{"k":["sk-1",2,"sk-2"]}}}})",
       R"({"settings":{"post_process_api_keys":{"a":{"k":["",2,""]}}}})"},
      {"a key where the map belongs", R"({"settings":{"post_process_api_keys":"sk-1"}})",
       R"({"settings":{"post_process_api_keys":""}})"},
      {"a record given twice", R"({"settings":{"post_process_api_keys":{"a":"sk-1"}},"settings":{"post_process_api_keys":{"a":"sk-2"}}})",
       R"({"settings":{"post_process_api_keys":{"a":""}},"settings":{"post_process_api_keys":{"a":""}}})"},
      {"array form", array_record_with_keys(R"({"a":"sk-1"})"), array_record_with_keys(R"({"a":""})")},
      // Text that is not JSON is kept byte for byte, the key in it with the rest.
      {"a file cut short inside a key", R"({"settings":{"post_process_api_keys":{"a":"sk-1","b":"sk-)",
       R"({"settings":{"post_process_api_keys":{"a":"sk-1","b":"sk-)"},
      {"a quote lost in the key map", R"({"settings":{"post_process_api_keys":{+a": ""}, "m": "x:y", "z": 1}})",
       R"({"settings":{"post_process_api_keys":{+a": ""}, "m": "x:y", "z": 1}})"},
      {"not JSON at all", "settings post_process_api_keys sk-1", "settings post_process_api_keys sk-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(blank_api_keys(c.text), c.blanked) << c.what;
}

class BackupTest : public StoreTest {
 protected:
  void write_copy(const std::string& stamp, const std::string& text) const {
    std::ofstream(dir / ("settings_store.json.bak-" + stamp)) << text;
  }
  std::string read(const std::filesystem::path& p) const {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> stamps() const {
    std::vector<std::string> out;
    for (const auto& p : settings_backups(dir / "settings_store.json"))
      out.push_back(p.filename().string().substr(std::string("settings_store.json.bak-").size()));
    return out;
  }
};

TEST_F(BackupTest, CopiesFromEarlierRunsLoseTheirKeysAndTheOldestGoAtStart) {
  write_record(encode_stored(get_default_settings()));
  const std::string with_key = R"({"settings":{"post_process_api_keys":{"openai":"sk-old"}}})";
  for (const char* stamp : {"20250101-000000", "20250102-000000", "20250103-000000", "20250104-000000",
                            "20250105-000000", "20250106-000000", "20250107-000000"})
    write_copy(stamp, with_key);
  write_copy("latest", with_key);  // not a copy's name: left alone
  std::filesystem::create_directories(dir / "settings_store.json.bak-20240101-000000");  // not a file: left alone

  SettingsStore store(context());
  ASSERT_TRUE(store.get_settings().has_value());
  EXPECT_EQ(stamps(), (std::vector<std::string>{"20250103-000000", "20250104-000000", "20250105-000000",
                                                "20250106-000000", "20250107-000000"}));
  for (const auto& copy : settings_backups(dir / "settings_store.json")) {
    EXPECT_EQ(read(copy), R"({"settings":{"post_process_api_keys":{"openai":""}}})") << copy;
    struct stat st{};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(read(dir / "settings_store.json.bak-latest"), with_key);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings_store.json.bak-20240101-000000"));
}

std::string stamp_2026() { return "20260102-030405"; }

TEST_F(BackupTest, ANewCopyHoldsNoKeyAndKeepsTheCountWithinTheBound) {
  // Five copies already (the bound), then a store whose keys the AI-editor clean-up removes.
  std::filesystem::create_directories(dir);
  for (const char* stamp : {"20250101-000000", "20250102-000000", "20250103-000000", "20250104-000000",
                            "20250105-000000"})
    write_copy(stamp, "{}");
  auto record = wire::Json(encode_stored(get_default_settings()));
  record["post_process_api_keys"] = {{"ollama", "sk-live"}, {"openai", "sk-other"}};
  write_record(record);
  const auto original = read_file();
  auto ctx = context();
  ctx.time_stamp = &stamp_2026;
  SettingsStore store(ctx);
  ASSERT_TRUE(store.load_settings_at_start().has_value());

  EXPECT_EQ(stamps(), (std::vector<std::string>{"20250102-000000", "20250103-000000", "20250104-000000",
                                                "20250105-000000", "20260102-030405"}));
  auto blanked = original;
  for (const std::string key : {"\"sk-live\"", "\"sk-other\""}) blanked.replace(blanked.find(key), key.size(), "\"\"");
  EXPECT_EQ(read(dir / "settings_store.json.bak-20260102-030405"), blanked);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(read(e.path()).find("sk-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace vireth::settings
