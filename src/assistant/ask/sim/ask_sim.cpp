// The headless Ask of the tools (see the header).
#include "assistant/ask/sim/ask_sim.h"

#include <thread>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_conversation.h"
#include "assistant/answer_card/card_record.h"
#include "assistant/ask/model_stages.h"
#include "assistant/ask/table_answers.h"
#include "assistant/knowledge/answers.h"
#include "assistant/knowledge/tables.h"
#include "core/json_wire/wire.h"

namespace vireth::command::ask::sim {

AskSim::AskSim(std::filesystem::path data_dir, std::optional<std::string> server_base_url,
               std::optional<std::filesystem::path> resources)
    : data_dir_(std::move(data_dir)),
      store_(settings::StoreContext{data_dir_, {"en-US"}, 1, nullptr}),
      facts_(sim_.platform().machine(), "0.1.0"),
      handle_(store_, facts_),
      services_{handle_, {}, {}, {}, {}, {}} {
  handle_.event_sink = [this](std::string_view window, std::string_view event, const wire::OrderedJson& payload)
      -> wire::Status {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(window) + " " + std::string(event) + " " + wire::json_text(payload));
    }
    if (on_event) on_event(event);
    return {};
  };
  if (server_base_url) {
    services_.prepare_editor = [url = *server_base_url]() -> std::expected<command::EditorTarget, std::uint8_t> {
      command::EditorTarget target;
      target.request.provider.id = "custom";
      target.request.provider.base_url = url;
      target.request.model = "ask-sim";
      return target;
    };
  }
  knowledge::KnowledgeFolders folders;
  folders.resources = [resources] { return resources; };
  folders.data = [dir = data_dir_]() -> std::optional<std::filesystem::path> { return dir; };
  knowledge::set_knowledge_folders(std::move(folders));
  knowledge_->data_dir = [dir = data_dir_]() -> std::expected<std::filesystem::path, std::string> { return dir; };
  knowledge_->resource_dir = [resources] { return resources; };
  knowledge_->network_switched_off = true;
  knowledge::use_real_clock(*knowledge_);
  // A later question asked while the card is still open carries on its conversation, as in the program.
  answer_card::use_card_conversation();
  services_.stages = default_ask_stages(handle_, services_.prepare_editor);
  command::ask::add_model_stages(services_.stages, handle_, services_.prepare_editor);
  command::ask::add_table_stages(services_.stages, services_.prepare_editor);
}

command::CommandResult AskSim::ask(const std::string& question, std::chrono::milliseconds settle) {
  const command::CommandResult result = run_ask(services_, question, std::nullopt);
  const auto until = std::chrono::steady_clock::now() + settle;
  while (std::chrono::steady_clock::now() < until) {
    {
      auto& slot = answer_card::card_slot();
      std::lock_guard lock(slot.mutex);
      if (!answer_card::card_is_live(slot.card) || slot.card->done) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return result;
}

std::optional<HeadlessAnswer> AskSim::ask_headless(const std::string& question) {
  return command::ask::ask_headless(services_, question, [this](std::string_view asked) -> std::optional<answer_card::PassageSet> {
    auto pack = knowledge::open_knowledge_pack(*knowledge_, asked);
    if (!pack) return std::nullopt;
    answer_card::PassageSet set;
    for (auto& passage : pack->passages) set.passages.push_back({std::move(passage.title), std::move(passage.text), passage.score});
    set.date = std::move(pack->built);
    return set;
  });
}

std::vector<std::string> AskSim::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace vireth::command::ask::sim
