// vireth-page-sim: the real pages (the asset table) on the loopback host with its test routes,
// in front of the core on the simulated platform, for browser tests and screenshots. Prints one
// line per window, "<label> <address>", then "ready", and serves until its standard input closes.
//
//   vireth-page-sim --root <folder> [--os linux|macos] [--settings <file>]
//
// --root     the simulated computer's folder (emptied first); HOME and the XDG folders point into it
// --os       the system the simulated computer reports (default linux)
// --settings a JSON merge patch for the fresh store's settings record (the object under
//            "settings" in the store's file; null removes a key), which the core then starts from
//            as if a previous run had left it
// --history  a JSON array of dictations saved through the history manager before the pages
//            open: {"text", "edited" (the AI-edited text), "prompt_id", "duration_ms", "closed",
//            "recording" (writes a short silent WAV for the row)}, or an answer of the assistant:
//            {"answer" (its text), "request", "origin" ("answer" or "screen", default "answer")};
//            oldest first
//
// --selftest on: the self-test's script hand-over is on, as in a self-test run
//
// Standard input: a line "dictate <text>" saves one more dictation while the pages are open. With
// --selftest, "eval <window> <script body>" evaluates the body in the window's page and prints
// "eval <result as JSON>" or "eval none", and "probe" runs the answer card's page probe and prints
// "probe none" or "probe {"card", "pill", "dpr", "head", "ids"}" (the controls' test ids).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "pages/commands/dictionary/dictionary_commands.h"
#include "core/json_wire/wire.h"
#include "pages/commands/dictionary/learn_commands.h"
#include "history/history_manager/answers.h"
#include "pages/commands/history/history_commands.h"
#include "pages/commands/testing/sim_core.h"
#include "learning/learn/learning.h"
#include "pages/page_assets/asset_table.h"
#include "pages/page_host/loopback/loopback_host.h"
#include "core/settings/store.h"
#include "pages/shell_plugins/shell_plugins.h"
#include "startup/learn_selftest/eval_channel.h"
#include "startup/learn_selftest/card/probe.h"

namespace {

using namespace vireth;
namespace fs = std::filesystem;

int usage(const char* why) {
  std::fprintf(stderr, "vireth-page-sim: %s\nusage: vireth-page-sim --root <folder> [--os linux|macos] [--settings <file>] [--history <file>]\n", why);
  return 2;
}

// A WAV of `ms` milliseconds of silence, 16 kHz mono 16-bit.
void write_silent_wav(const fs::path& path, int ms) {
  const std::uint32_t samples = 16 * static_cast<std::uint32_t>(ms);
  const std::uint32_t data = samples * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  u32(36 + data);
  out << "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  out << "data";
  u32(data);
  const std::string zeros(data, '\0');
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

// The history service of the page commands, over the real manager in the core's data folder.
struct SimHistory {
  SimHistory(commands::testing::SimCore& core)
      : manager({core.data_dir() / "history.db", core.data_dir() / "recordings", core.data_dir() / "recovery"}, *core.store,
                core.events),
        context{manager, transcription, post_processing, core.runtime} {}
  history::HistoryManager manager;
  history::MissingTranscriptionManager transcription;
  history::MissingPostProcessing post_processing;
  commands::HistoryCommandContext context;
  int saved = 0;

  std::string save(const nlohmann::json& row) {
    if (row.contains("answer")) {
      auto made = history::save_answer_entry(manager, row.value("origin", "answer"), row.value("request", ""),
                                             row["answer"].get<std::string>(), std::nullopt);
      return made ? std::string() : made.error();
    }
    history::DictationToSave d;
    d.file_name = "vireth-sim-" + std::to_string(++saved) + ".wav";
    d.transcription_text = row.value("text", "");
    if (row.contains("edited")) {
      d.post_process_requested = true;
      d.post_processed_text = row["edited"].get<std::string>();
      d.post_process_prompt_id = row.value("prompt_id", "default_improve_transcriptions");
    } else if (row.contains("prompt_id")) {
      d.post_process_prompt_id = row["prompt_id"].get<std::string>();
    }
    if (row.contains("duration_ms")) d.duration_ms = row["duration_ms"].get<std::int64_t>();
    if (row.value("recording", false)) {
      fs::create_directories(manager.paths().recordings);
      write_silent_wav(manager.paths().recordings / d.file_name, static_cast<int>(d.duration_ms.value_or(1000)));
    }
    auto made = row.value("closed", false) ? manager.save_closed_entry(d.file_name, d.transcription_text, d.duration_ms)
                                           : manager.save_transcription_entry(d);
    return made ? std::string() : made.error();
  }
};

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  std::string os = "linux";
  std::optional<fs::path> settings_file;
  std::optional<fs::path> history_file;
  bool selftest = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("every option takes a value");
    if (arg == "--root") root = argv[++i];
    else if (arg == "--os") os = argv[++i];
    else if (arg == "--settings") settings_file = fs::path(argv[++i]);
    else if (arg == "--history") history_file = fs::path(argv[++i]);
    else if (arg == "--selftest") selftest = std::string_view(argv[++i]) == "on";
    else return usage("unknown option");
  }
  if (root.empty() || !root.is_absolute()) return usage("--root must be an absolute folder");
  if (os != "linux" && os != "macos") return usage("--os is linux or macos");

  std::string record;
  if (settings_file) {
    std::ifstream in(*settings_file);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || !nlohmann::json::accept(text.str())) return usage("--settings must name a readable JSON file");
    record = text.str();
  }
  // Never the real home: every folder the core touches is inside the root.
  fs::remove_all(root);
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    fs::create_directories(root / "env" / name);
    setenv(name, (root / "env" / name).c_str(), 1);
  }

  commands::testing::SimCore core(root / "core");
  core.sim.state().os_name = os;
  core.sim.state().os_family = os == "macos" ? platform::OsFamily::MacOS : platform::OsFamily::Linux;
  if (!record.empty()) {
    // The fresh record comes from a store of its own: the core's store has not read its file yet.
    settings::StoreContext context;
    context.data_dir = root / "fresh";
    context.system = core.system;
    settings::SettingsStore fresh(std::move(context));
    if (auto made = fresh.get_settings(); !made) {
      std::fprintf(stderr, "vireth-page-sim: no fresh settings: %s\n", made.error().c_str());
      return 1;
    }
    nlohmann::json stored;
    std::ifstream(fresh.file()) >> stored;
    stored["settings"].merge_patch(nlohmann::json::parse(record));
    fs::create_directories(core.data_dir());
    std::ofstream(core.store->file()) << wire::json_text(stored, 2);
    if (auto loaded = core.store->load_settings_at_start(); !loaded) {
      std::fprintf(stderr, "vireth-page-sim: the settings do not load: %s\n", loaded.error().c_str());
      return 1;
    }
  }

  fs::create_directories(core.data_dir());
  SimHistory history(core);
  if (auto made = history.manager.init_database(); !made) {
    std::fprintf(stderr, "vireth-page-sim: no history database: %s\n", made.error().c_str());
    return 1;
  }
  core.services.add_unowned(history.context);
  // The personal dictionary lives in the same database; its page commands get the real manager.
  dictionary::DictionaryManager dictionary(history.manager.paths().database);
  commands::DictionaryCommandContext dictionary_context{dictionary, core.events, core.data_dir()};
  core.services.add_unowned(dictionary_context);
  // The Fix panel's and the learning's commands, over the same learning the application makes
  // (no overlay here, so no proof line is shown and none is hidden).
  learn::Learning learning(learn::LearningSetup{core.sim.platform(), *core.store, dictionary, core.events,
                                                history.manager.paths().database, learn::ProofSurface{}});
  core.services.add_unowned(learning.watcher());
  commands::LearnCommandContext learn_context{learning.store(), learning.outcomes(), core.events, learning.history_db(),
                                              nullptr, nullptr};
  core.services.add_unowned(learn_context);
  if (history_file) {
    std::ifstream in(*history_file);
    const auto rows = nlohmann::json::parse(in, nullptr, false);
    if (!rows.is_array()) return usage("--history must name a JSON array");
    for (const auto& row : rows) {
      if (auto failed = history.save(row); !failed.empty()) {
        std::fprintf(stderr, "vireth-page-sim: a history row was not saved: %s\n", failed.c_str());
        return 1;
      }
    }
  }

  runtime::LoopMainThread loop;
  std::jthread serving([&loop](std::stop_token stop) {
    while (!stop.stop_requested()) loop.run_for(std::chrono::milliseconds(20));
  });
  shell_plugins::ShellPlugins plugins(core.sim.platform(), core.events);
  page_host::LoopbackOptions options;
  options.windows = {"main", "recording_overlay", "answer_card"};
  options.dispatch = [&core](commands::CommandCall call) { return core.table->invoke(std::move(call)); };
  options.assets = &page_assets::embedded_assets();
  options.plugins = &plugins;
  options.evaluate_scripts = selftest;
  auto host = page_host::LoopbackHost::start(loop, core.events, std::move(options));
  if (!host) {
    std::fprintf(stderr, "vireth-page-sim: %s\n", host.error().c_str());
    return 1;
  }
  for (const char* window : {"main", "recording_overlay", "answer_card"}) std::printf("%s %s\n", window, (*host)->url(window).c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  learn_selftest::SelftestHost pages;
  pages.events = &core.events;
  pages.has_page = [&host](std::string_view window) { return (*host)->has_page(window); };
  pages.evaluate_script = [&host](std::string_view window, std::string_view script) -> std::expected<void, std::string> {
    if (!(*host)->evaluate(window, std::string(script))) return std::unexpected(std::string("not handed over"));
    return {};
  };
  const auto answer = [](const char* what, const std::optional<nlohmann::json>& value) {
    std::printf("%s %s\n", what, value ? value->dump().c_str() : "none");
    std::fflush(stdout);
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    if (selftest && line.starts_with("eval ")) {
      const auto rest = std::string_view(line).substr(5);
      const auto space = rest.find(' ');
      const auto window = rest.substr(0, space);
      const auto body = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      answer("eval", learn_selftest::evaluate_in_window(pages, window, body));
    } else if (selftest && line == "probe") {
      std::optional<nlohmann::json> seen;
      if (const auto probe = learn_selftest::selftest_probe_page(pages)) {
        seen = nlohmann::json{{"card", probe->card}, {"pill", probe->pill ? nlohmann::json(*probe->pill) : nlohmann::json()},
                              {"dpr", probe->dpr}, {"head", probe->head ? nlohmann::json(*probe->head) : nlohmann::json()},
                              {"ids", nlohmann::json::array()}};
        for (const auto& button : probe->buttons) (*seen)["ids"].push_back(button.t);
      }
      answer("probe", seen);
    } else if (line.starts_with("dictate ")) {
      if (auto failed = history.save({{"text", line.substr(8)}}); !failed.empty()) std::fprintf(stderr, "vireth-page-sim: %s\n", failed.c_str());
    }
  }
  host->reset();
  return 0;
}
