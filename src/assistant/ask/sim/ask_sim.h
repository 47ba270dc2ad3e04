// A headless Ask for the tools: a settings store in a folder of its own, the card's events and
// the pipeline's log lines noted, the AI editor a chat server at a loopback address (or none).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assistant/ask/headless.h"
#include "assistant/ask/pipeline.h"
#include "assistant/knowledge/knowledge_app.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/sim.h"

namespace vireth::command::ask::sim {

class AskSim {
 public:
  // `server_base_url`: the chat server's base address ("http://127.0.0.1:<port>/v1"), or none.
  // `resources`: a resources folder whose knowledge tables (meaning lists, established answers…)
  // are read; none: every table reads as empty.
  AskSim(std::filesystem::path data_dir, std::optional<std::string> server_base_url,
         std::optional<std::filesystem::path> resources = std::nullopt);

  // The outcome, once the card's answer is finished (an answer task may stream on after the
  // pipeline returned), closed, or after at most `settle` more.
  command::CommandResult ask(const std::string& question, std::chrono::milliseconds settle = std::chrono::seconds(60));
  // The question answered headless: the stage's label and answer, nothing on the card.
  // The knowledge packs are those installed in the data folder's "knowledge" folder.
  std::optional<HeadlessAnswer> ask_headless(const std::string& question);

  // "<window> <event> <payload>" for each event the card sent.
  std::vector<std::string> events() const;
  // Called with the event name as each event is sent; set by the tool (ask_bench.cpp's
  // `local_answer`).
  std::function<void(std::string_view)> on_event;

  AskServices& services() { return services_; }

 private:
  std::filesystem::path data_dir_;
  platform::SimPlatform sim_;
  settings::SettingsStore store_;
  machine_facts::ComputerFacts facts_;
  app::AppHandle handle_;
  AskServices services_;
  // Never freed: a pack's check thread, detached, holds on to it until the process ends.
  knowledge::KnowledgeApp* knowledge_ = new knowledge::KnowledgeApp;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

}  // namespace vireth::command::ask::sim
