// The program itself with the loopback page host (VIRETH_PAGE_HOST=loopback) on the simulated
// platform, under an Xvfb of the test's own: it prints each window's address, and pages reach
// the real core's commands over HTTP on 127.0.0.1 with the calling window's token.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "core/bridge/type_map.h"
#include "knowledge/testing/knowledge_fixtures.h"
#include "models/model_download_manager/http_stream.h"
#include "models/model_download_manager/sha256.h"
#include "core/runtime/runtime.h"
#include "pages/commands/bridge/bridge_types.h"
#include "pages/commands/general/catalogue.h"
#include "loopback_program.h"
#include "pages/page_host/loopback/testing/event_reader.h"
#include "test_fixtures.h"
#include "tests/servers/https_test_server.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

using testing::LoopbackProgram;

TEST(PageHostLoopback, TheProgramPrintsEachWindowsAddressAndServesCommands) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const fs::path home = fs::path(::testing::TempDir()) / "plh";
  LoopbackProgram program(home);
  ASSERT_TRUE(program.start());
  auto& vireth = program.vireth;
  const auto port = program.port;
  auto token = [&](const std::string& window) { return program.token(window); };
  EXPECT_NE(token("main"), token("answer_card"));
  auto& client = *program.client;
  auto invoke = [&](const std::string& name, const std::string& body, const std::string& window) {
    const auto answer = program.invoke(name, body, window);
    EXPECT_NE(answer.first, 0) << name;
    return answer;
  };
  EXPECT_EQ(invoke("Get_app_settings", "{}", "main"), (std::pair{400, Json("Command Get_app_settings not found")}));
  EXPECT_EQ(invoke("set_log_level", "{}", "main"),
            (std::pair{400, Json("invalid args `level` for command `set_log_level`: command set_log_level missing "
                                 "required key level")}));
  EXPECT_EQ(invoke("set_log_level", R"({"level":"Debug"})", "answer_card"), (std::pair{200, Json()}));
  // An argument nested 100,000 levels deep is refused where it enters; the program answers on.
  const std::string deep = R"({"level":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(invoke("set_log_level", deep, "main"), (std::pair{400, Json("the body is nested deeper than 64 levels")}));
  const auto settings = invoke("get_app_settings", "{}", "recording_overlay");
  EXPECT_EQ(settings.first, 200);
  EXPECT_EQ(settings.second.value("log_level", ""), "debug");
  // The self-update's state is there; its thread is not (the tests' switch keeps it off).
  EXPECT_EQ(invoke("auto_update_status", "{}", "main"), (std::pair{200, Json{{"state", "idle"}, {"version", nullptr}}}));
  EXPECT_EQ(invoke("auto_update_check_now", "{}", "main"), (std::pair{400, Json("updates are not running")}));
  EXPECT_EQ(invoke("take_updated_note", "{}", "main"), (std::pair{200, Json()}));
  // The knowledge commands answer from the program's knowledge folder, without the update server.
  EXPECT_EQ(invoke("knowledge_status", "{}", "main"),
            (std::pair{200, Json{{"factsBuilt", nullptr}, {"packs", Json::array()}, {"available", Json::array()},
                                 {"downloading", nullptr}, {"lastError", nullptr}}}));
  EXPECT_EQ(invoke("knowledge_download", R"({"lang":"EN"})", "main"), (std::pair{400, Json("unknown language")}));
  // With the environment's update checks off, the program asks no server at all.
  EXPECT_EQ(invoke("knowledge_download", R"({"lang":"en"})", "main"),
            (std::pair{400, Json("client: update checks are switched off here")}));
  EXPECT_EQ(invoke("knowledge_remove", R"({"lang":"de"})", "main"), (std::pair{200, Json()}));
  // This copy names no download for the AI editor's model: its status says so before any try, so
  // that no page offers a download that cannot work.
  const auto editor = invoke("get_editor_model_download_status", "{}", "main");
  EXPECT_EQ(editor.first, 200) << editor.second.dump();
  EXPECT_EQ(editor.second.value("error", Json()), Json("No download source for model")) << editor.second.dump();
  EXPECT_EQ(editor.second["progress"].value("state", ""), "failed") << editor.second.dump();
  // A question typed on the Ask page is answered in the program (here from its own evaluation);
  // a blank one is not asked, and a new conversation ends the page's.
  EXPECT_EQ(invoke("ask_page_send", R"({"text":"  "})", "main"), (std::pair{200, Json(false)}));
  EXPECT_EQ(invoke("ask_page_send", R"({"text":"What is 1,250 + 750?"})", "main"), (std::pair{200, Json(true)}));
  const auto shown = invoke("answer_text", R"({"id":1})", "main").second;
  EXPECT_TRUE(shown.is_string() && shown.get<std::string>().find("= 2,000.") != std::string::npos) << shown.dump();
  // A typed follow-up as long as a page may send, a sum of 20,000 ones, is answered (its spoken
  // forms are looked for once per word, not once per word for every number in it).
  std::string sum = "what is 1";
  for (int i = 0; i < 20'000; ++i) sum += "+1";
  EXPECT_EQ(program.invoke_within(std::chrono::seconds(20), "answer_follow_up", Json{{"text", sum}}.dump(), "answer_card"),
            (std::pair{200, Json(true)}));
  EXPECT_EQ(invoke("ask_page_new", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_EQ(invoke("answer_text", R"({"id":1})", "main"), (std::pair{200, Json()}));
  EXPECT_EQ(invoke("plugin:autostart|enable", "{}", "recording_overlay"),
            (std::pair{400, Json("Command plugin:autostart|enable not allowed by ACL")}));
  EXPECT_EQ(invoke("plugin:autostart|enable", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_TRUE(fs::exists(home / "config" / "autostart" / "vireth.desktop"));
  for (const char* folder : {"Desktop", "Documents", "Downloads"}) {
    const auto path = home / "tmp" / "vireth-sim" / "home" / folder / "letter.txt";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "private";
    EXPECT_EQ(invoke("plugin:fs|read_text_file", Json{{"path", path.string()}}.dump(), "main"),
              (std::pair{400, Json("plugin:fs|read_text_file: not allowed by the scope: " + path.string())}));
  }
  const struct {
    const char* path;
    const char* type;
    const char* part;
  } pages[] = {{"/", "text/html", "<title>Vireth</title>"},
               {"/src/overlay", "text/html", "<title>Recording Overlay</title>"},
               {"/src/answer/index.html", "text/html", "<title>Vireth Answer</title>"}};
  for (const auto& page : pages) {
    auto res = client.Get(page.path);
    ASSERT_TRUE(res) << page.path;
    EXPECT_EQ(res->status, 200) << page.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), page.type) << page.path;
    EXPECT_NE(res->body.find(page.part), std::string::npos) << page.path;
  }
  // What a subsystem sends the main window through the application handle reaches its page.
  page_host::testing::EventReader main_events(static_cast<std::uint16_t>(port), token("main"));
  ASSERT_TRUE(main_events.wait_for(": connected\n\n")) << "the main window's event stream did not open";
  EXPECT_EQ(invoke("open_support_guide", "{}", "main"), (std::pair{200, Json()}));
  EXPECT_TRUE(main_events.wait_for("event: open-support-guide\ndata: null\n\n")) << main_events.text();
  main_events.stop();
  // The main page's style sheets, and a font face they name, as the page's loads would fetch them.
  const auto index = client.Get("/");
  ASSERT_TRUE(index);
  std::smatch sheet;
  ASSERT_TRUE(std::regex_search(index->body, sheet, std::regex(R"(/assets/answer-card-[^"]+\.css)")));
  const auto css = client.Get(sheet.str());
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css");
  std::smatch face;
  ASSERT_TRUE(std::regex_search(css->body, face, std::regex(R"(/assets/ibm-plex-sans-latin-400-normal-[^)]+\.woff2)")));
  const auto font = client.Get(face.str());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->get_header_value("Content-Type"), "application/font-woff");
  EXPECT_TRUE(font->body.starts_with("wOF2"));
  auto test_route = client.Post("/test/emit", {{"Authorization", "Bearer " + token("main")}}, R"({"event":"mic-level"})",
                                "application/json");
  ASSERT_TRUE(test_route);
  EXPECT_NE(test_route->status, 200);  // the program has no test routes
  auto refused = client.Post("/invoke/get_app_settings", {{"Authorization", "Bearer " + std::string(64, '0')}}, "{}",
                             "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  vireth.stop();
}

// A value of the bridge type `type` that the command surface reads back: the first variant of an
// enumeration, every required member of a record, an empty list or map, null for a nullable.
Json sample_value(const commands::TypeExpr& type, const commands::TypeMap& types) {
  using Kind = commands::TypeExpr::Kind;
  using commands::Primitive;
  switch (type.kind) {
    case Kind::primitive:
      if (type.primitive == Primitive::Bool) return false;
      if (type.primitive == Primitive::String) return "";
      if (type.primitive == Primitive::Char) return "a";
      return 0;
    case Kind::list: return Json::array();
    case Kind::map: return Json::object();
    case Kind::nullable: return nullptr;
    case Kind::reference: break;
  }
  const auto found = types.find(type.reference);
  if (found == types.end() || !found->second) return nullptr;
  const auto fields = [&](const std::vector<commands::FieldEntry>& entries, Json& into) {
    for (const auto& field : entries) {
      if (field.optional || field.not_sent) continue;
      auto value = sample_value(field.type, types);
      if (field.flatten && value.is_object()) into.update(value);
      else into[field.name] = std::move(value);
    }
  };
  if (const auto* alias = std::get_if<commands::TypeExpr>(&found->second->shape)) return sample_value(*alias, types);
  if (const auto* record = std::get_if<commands::RecordShape>(&found->second->shape)) {
    Json object = Json::object();
    fields(record->fields, object);
    return object;
  }
  const auto& shape = std::get<commands::EnumShape>(found->second->shape);
  for (const auto& variant : shape.variants) {
    if (variant.skip) continue;
    const std::string wire(commands::wire_string(variant));
    if (shape.form == commands::EnumForm::plain) return wire;
    Json data = Json::object();
    fields(variant.fields, data);
    if (shape.form == commands::EnumForm::internally_tagged) {
      data[shape.tag] = wire;
      return data;
    }
    if (variant.fields.empty()) return wire;
    return Json{{wire, data}};
  }
  return nullptr;
}

// What a command answers when a service it needs is not part of the program.
bool names_a_missing_service(const Json& answer) {
  if (!answer.is_string()) return false;
  const auto text = answer.get<std::string>();
  for (const char* sign : {"was never registered", "The transcription manager is not available",
                           "The post-processing pass is not available", "the clipboard is not available",
                           "The AI editor download is not available", "not initialized"}) {
    if (text.find(sign) != std::string::npos) return true;
  }
  return false;
}

// The texts of the joke rows of the joke bank the program ships, as the card shows them (the
// " / " between lines a line break), and their ids.
std::map<std::string, std::string> shipped_jokes() {
  std::map<std::string, std::string> jokes;
  std::ifstream in(test_fixtures::source_dir() / "resources" / "knowledge" / "humour.tsv");
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (line.starts_with('#') || fields.size() != 5 || fields[1] != "joke") continue;
    std::string text = std::regex_replace(fields[4], std::regex(" / "), "\n");
    jokes[text] = fields[0];
  }
  return jokes;
}

// Ask as a user types it on the Ask page, with no AI editor: the tables the program ships answer
// an office-holder question and a question with an established answer, a question for the
// verified facts (which do not ship) is told so, and jokes come from the shipped bank, never one
// twice, across a restart; once every joke was told the card says so.
TEST(PageHostLoopback, AskAnswersFromTheTablesTheProgramShips) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  LoopbackProgram program(fs::path(::testing::TempDir()) / "pla");
  // The simulated computer's install of the program carries the knowledge files it ships.
  const fs::path resources = program.home_ / "tmp" / "vireth-sim" / "resources";
  fs::create_directories(resources);
  fs::copy(test_fixtures::source_dir() / "resources" / "knowledge", resources / "knowledge", fs::copy_options::recursive);
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  // The card's answer to a question asked on the page.
  const auto ask = [&](const std::string& question) -> std::string {
    EXPECT_EQ(program.invoke("ask_page_send", Json{{"text", question}}.dump()), (std::pair{200, Json(true)})) << question;
    // The card's newest answer: its conversation's earlier turns have the lower ids.
    std::string newest = "(no answer on the card)";
    for (int id = 1; id < 100; ++id)
      if (const auto shown = program.invoke("answer_text", Json{{"id", id}}.dump()).second; shown.is_string())
        newest = shown.get<std::string>();
    return newest;
  };
  const auto restart = [&] {
    program.vireth.stop();
    program.urls.clear();
    return program.start();
  };

  const struct {
    std::string question, answer_holds;
  } tables[] = {
      {"Who is the president of France?", "the president of France is Emmanuel Macron"},
      {"who is the CEO of Microsoft", "the CEO of Microsoft is Satya Nadella"},
      {"Who won the world cup?", "FIFA World Cup (2022) was won by Argentina"},
      {"Do we only use 10% of our brains?", "We use virtually all of our brain."},
      {"Are bats blind?", "Bats are not blind"},
      // No verified facts file comes with the program: the card says so.
      {"What is the capital of France?", "from Vireth's verified facts, and this copy of Vireth has none"},
  };
  for (const auto& c : tables) {
    const std::string shown = ask(c.question);
    EXPECT_NE(shown.find(c.answer_holds), std::string::npos) << c.question << " => " << shown;
  }

  const auto jokes = shipped_jokes();
  std::set<std::string> told;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) {
      ASSERT_TRUE(restart()) << program.vireth.error_output();
    }
    const std::string joke = ask("Tell me a joke");
    EXPECT_TRUE(jokes.contains(joke)) << "joke " << i + 1 << " is no joke of the bank: " << joke;
    EXPECT_TRUE(told.insert(joke).second) << "joke " << i + 1 << " was told before: " << joke;
  }

  // Every joke of the bank told (the seen list the program keeps says so): the card says that.
  program.vireth.stop();
  std::string seen = "[";
  std::set<long> ids;
  for (const auto& [text, id] : jokes) ids.insert(std::stol(id));
  for (const long id : ids) seen += (seen.size() > 1 ? "," : "") + std::to_string(id);
  std::ofstream(program.data_folder() / "humour-seen.json") << seen << "]";
  program.urls.clear();
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  EXPECT_EQ(ask("Tell me a joke"), "You've heard all the jokes I keep on this computer, so I have no new one to tell you.");
  program.vireth.stop();
}

// Every command of the registry, called from the main window's page of the real program with
// arguments of its declared types, finds the services it needs in the program's own wiring.
// Settings › Knowledge's download, as a user starts it: the program fetches the pack's manifest,
// the pack and its signature from the update server (here the test's own, through the program
// built with the test deployment values), checks them and installs the pack.
TEST(PageHostLoopback, AKnowledgePackIsDownloadedCheckedAndInstalled) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  const fs::path home = fs::path(::testing::TempDir()) / "plk";  // short: the accessibility bridge's socket lives inside
  const fs::path scratch = fs::path(::testing::TempDir()) / "plh-knowledge-server";
  fs::remove_all(scratch);
  fs::create_directories(scratch / "server");
  testing::HttpsTestServer server(scratch / "server");
  ASSERT_TRUE(server.ok());
  const auto key = knowledge::testing::make_key(scratch / "keys", "trusted");
  // Puts the pack of `built`, signed by `signer`, on the server as the latest; `sql` is run on it
  // before it is signed, `articles` replace the fixture's own. Gives the pack's bytes.
  const auto publish = [&](const std::string& built, const knowledge::testing::TestKey& signer,
                           const std::string& sql = {}, std::vector<knowledge::testing::PackArticle> articles = {}) {
    const std::string name = "en-" + built + ".db";
    const auto pack = scratch / name;
    knowledge::testing::write_pack(pack, "en", {.meta = {{"built", built}}, .articles = std::move(articles)});
    if (!sql.empty()) knowledge::testing::run_sql(pack, sql);
    auto signature = pack;
    signature += ".sig";
    knowledge::testing::sign_file(signer, pack, signature);
    const std::string bytes = knowledge::testing::read_file(pack);
    server.put_file("/knowledge/en/" + name, bytes);
    server.put_file("/knowledge/en/" + name + ".sig", knowledge::testing::read_file(signature));
    server.put_file("/knowledge/en/latest.json", Json{{"file", name},
                                                      {"sha256", model_download::sha256_of_bytes(bytes)},
                                                      {"size", bytes.size()},
                                                      {"built", built}}
                                                     .dump());
    return bytes;
  };
  // A signed pack may still hold text that is not UTF-8 (here a Latin-1 "é" and a stray 0xFF).
  const std::string bytes =
      publish("2026-11-30", key, "INSERT INTO aliases VALUES('eiffel tower',1),('tower bridge',2); VACUUM;",
              {{1, "Eiffel Tower", "The Eiffel Tower is a lattice tower in Paris, caf\xE9 \xFF. It was completed in 1889.", 5},
               {2, "Tower Bridge", "Tower Bridge crosses the Thames in London.", 9}});

  LoopbackProgram program(home);
  unsetenv("VIRETH_UPDATE_CHECKS");  // the program asks the test's server
  setenv("VIRETH_TEST_SERVER", ("https://localhost:" + std::to_string(server.port())).c_str(), 1);
  setenv("VIRETH_TEST_SERVER_CA", server.ca_file().c_str(), 1);
  setenv("VIRETH_TEST_KNOWLEDGE_KEY", key.public_base64.c_str(), 1);
  program.program = "vireth-seamed";
  const bool started = program.start();
  for (const char* name : {"VIRETH_TEST_SERVER", "VIRETH_TEST_SERVER_CA", "VIRETH_TEST_KNOWLEDGE_KEY"}) unsetenv(name);
  setenv("VIRETH_UPDATE_CHECKS", "off", 1);
  ASSERT_TRUE(started) << program.vireth.error_output();

  EXPECT_EQ(program.invoke("knowledge_download", R"({"lang":"en"})"), (std::pair{200, Json()}));
  const auto status = program.invoke("knowledge_status", "{}");
  ASSERT_EQ(status.first, 200);
  ASSERT_EQ(status.second["packs"].size(), 1u) << status.second.dump();
  EXPECT_EQ(status.second["packs"][0]["lang"], "en");
  EXPECT_EQ(status.second["packs"][0]["built"], "2026-11-30");
  EXPECT_EQ(status.second["lastError"], nullptr);
  EXPECT_EQ(knowledge::testing::read_file(program.data_folder() / "knowledge" / "en.db"), bytes);
  // A question the pack answers is answered from it, in time, its invalid bytes replaced.
  EXPECT_EQ(program.invoke_within(std::chrono::seconds(20), "ask_page_send", R"({"text":"Tell me about the Eiffel Tower"})"),
            (std::pair{200, Json(true)}));
  const auto shown = program.invoke("answer_text", R"({"id":1})").second;
  EXPECT_TRUE(shown.is_string() && shown.get<std::string>().find("caf\uFFFD \uFFFD.") != std::string::npos) << shown.dump();

  // A pack whose signature is another key's is refused and leaves the installed one in place.
  const auto other = knowledge::testing::make_key(scratch / "keys", "other");
  publish("2026-12-20", other);
  EXPECT_EQ(program.invoke("knowledge_download", R"({"lang":"en"})").first, 400);
  EXPECT_EQ(knowledge::testing::read_file(program.data_folder() / "knowledge" / "en.db"), bytes);

  // A pack signed by the trusted key whose articles are an endless view is refused at once, and
  // the installed one stays.
  publish("2026-12-21", key,
          "ALTER TABLE articles RENAME TO stored; CREATE VIEW articles(id, title, lead, rank) AS WITH RECURSIVE "
          "r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n, 'Paris', 'x', 0 FROM r; VACUUM;");
  EXPECT_EQ(program.invoke_within(60s, "knowledge_download", R"({"lang":"en"})"),
            (std::pair{400, Json("the file holds views or triggers")}));
  EXPECT_EQ(knowledge::testing::read_file(program.data_folder() / "knowledge" / "en.db"), bytes);

  // A good pack sent a byte at a time ends at the deadline its size gives, the partial file kept
  // for the user alone; the next download resumes it and installs the pack.
  const std::string dripped = publish("2026-12-22", key);
  server.script("/knowledge/en/en-2026-12-22.db",
                nlohmann::json::array({{{"drip", 400}}, {{"drip", 400}}, {{"drip", 400}}}));
  const auto allowed = model_download::transfer_deadline(dripped.size());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(program.invoke_within(allowed + 30s, "knowledge_download", R"({"lang":"en"})"),
            (std::pair{400, Json("the download did not finish within " + std::to_string(allowed.count()) + " seconds")}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, allowed + 15s);
  const auto part = program.data_folder() / "knowledge" / "en-2026-12-22.db.part";
  ASSERT_TRUE(fs::exists(part));
  EXPECT_EQ(fs::status(part).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  server.reset();
  EXPECT_EQ(program.invoke("knowledge_download", R"({"lang":"en"})"), (std::pair{200, Json()}));
  EXPECT_TRUE(knowledge::testing::read_file(program.data_folder() / "knowledge" / "en.db") == dripped)
      << "the resumed download did not install the dripped pack";

  // The offer itself sent a byte at a time (above the stall floor, a kilobyte of it): read no
  // longer than the largest offer would take at the slowest rate, and the installed pack stays.
  publish("2026-12-23", key);
  const std::string offer =
      Json{{"file", "en-2026-12-23.db"}, {"sha256", std::string(64, '0')}, {"size", 1}, {"built", "2026-12-23"}}.dump();
  server.put_file("/knowledge/en/latest.json", offer + std::string(1024 - offer.size(), ' '));
  server.script("/knowledge/en/latest.json", nlohmann::json::array({{{"drip", 400}}}));
  const auto small = model_download::transfer_deadline(65536);
  const auto offered = std::chrono::steady_clock::now();
  EXPECT_EQ(program.invoke_within(small + 30s, "knowledge_download", R"({"lang":"en"})"),
            (std::pair{400, Json("the answer did not finish within " + std::to_string(small.count()) + " seconds")}));
  EXPECT_LT(std::chrono::steady_clock::now() - offered, small + 10s);
  EXPECT_TRUE(knowledge::testing::read_file(program.data_folder() / "knowledge" / "en.db") == dripped);
}

TEST(PageHostLoopback, EveryCommandOfTheRegistryFindsItsServicesInTheProgram) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  LoopbackProgram program(fs::path(::testing::TempDir()) / "plr");
  ASSERT_TRUE(program.start());

  const commands::Services none;
  runtime::Runtime runtime({1, 1});
  commands::CommandTable table(none, runtime);
  commands::add_command_catalogue(table);
  const auto registry = commands::build_registry(table.rows(), commands::typed_event_rows(), commands::resolve_bridge_type);
  ASSERT_EQ(registry.faults, std::vector<std::string>{});
  ASSERT_EQ(registry.commands.size(), table.size());
  // The ones that end or relaunch the program go last.
  const std::set<std::string> last = {"move_to_applications", "install_update_now"};
  std::vector<const commands::CommandDescription*> order;
  for (const auto& c : registry.commands)
    if (!last.contains(c.name)) order.push_back(&c);
  for (const auto& c : registry.commands)
    if (last.contains(c.name)) order.push_back(&c);

  // Values a command takes further than an empty text would.
  const std::map<std::string, Json> valid = {
      {"set_post_process_selected_prompt", {{"id", "mode_raw"}}},
      {"update_recording_retention_period", {{"period", "never"}}},
      {"get_audio_file_path", {{"fileName", "vireth-1.wav"}}},
      {"add_dictionary_word", {{"word", "Nikova"}}},
      {"change_binding", {{"id", "transcribe"}, {"binding", "ctrl+alt+d"}}},
      {"change_selected_language_setting", {{"language", "en"}}},
  };
  std::vector<std::string> missing;
  std::size_t answered = 0;
  for (const auto* command : order) {
    Json arguments = Json::object();
    for (const auto& [key, type] : command->arguments) arguments[key] = sample_value(type, registry.types);
    if (const auto better = valid.find(command->name); better != valid.end()) arguments.update(better->second);
    const auto [status, answer] = program.invoke(command->name, arguments.dump());
    if (status == 0 && last.contains(command->name)) continue;  // the program went away as asked
    EXPECT_NE(status, 0) << command->name << " gave no answer";
    // A refusal of the arguments would end the call before its services are looked up.
    EXPECT_FALSE(answer.is_string() && answer.get<std::string>().starts_with("invalid args"))
        << command->name << " " << arguments.dump() << ": " << answer.dump();
    if (names_a_missing_service(answer)) missing.push_back(command->name + ": " + answer.get<std::string>());
    ++answered;
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
  EXPECT_GE(answered, table.size() - last.size());
  program.vireth.stop();
}

// One version everywhere: what `vireth --version` prints is what the pages read from the running
// program (the footer, About and the release notes take it from there).
TEST(PageHostLoopback, ThePagesShowTheVersionTheProgramPrints) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  testing::Vireth version;
  ASSERT_TRUE(version.start({vireth::test_fixtures::built_program("vireth"), "--version"}, true));
  const auto printed = version.line(30s);
  ASSERT_TRUE(printed);
  ASSERT_TRUE(printed->starts_with("vireth ")) << *printed;
  const std::string number = printed->substr(7);
  EXPECT_TRUE(std::regex_match(number, std::regex(R"(\d+\.\d+\.\d+)"))) << number;

  LoopbackProgram program(fs::path(::testing::TempDir()) / "plv");
  ASSERT_TRUE(program.start());
  EXPECT_EQ(program.invoke("plugin:app|version", "{}"), (std::pair{200, Json(number)}));
  program.vireth.stop();
}

// About's third-party notices as the running program reads them: the file the build wrote, with
// the libraries' packages and their licences.
TEST(PageHostLoopback, AboutReadsTheThirdPartyNoticesTheBuildWrote) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  LoopbackProgram program(fs::path(::testing::TempDir()) / "pln");
  ASSERT_TRUE(program.start()) << program.vireth.error_output();
  const auto [status, notices] = program.invoke("get_third_party_notices", "{}");
  ASSERT_EQ(status, 200) << notices.dump();
  ASSERT_TRUE(notices.is_string()) << notices.dump();
  const auto text = notices.get<std::string>();
  EXPECT_TRUE(std::regex_search(text, std::regex("\nlibfftw3-double3 [^\n]+\nLicense: GPL-2\\+\n"))) << text.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(text, std::regex("\nresources/voice/lexicon.txt [^\n]+\nLicense: ISC\n"))) << text.substr(0, 2000);
  program.vireth.stop();
}

}  // namespace
}  // namespace vireth
