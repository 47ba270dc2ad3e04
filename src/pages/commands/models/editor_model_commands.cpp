// The AI editor model commands.
#include "core/app/app_handle.h"
#include "core/bridge/arguments.h"
#include "pages/commands/models/model_commands.h"
#include "core/machine_facts/os_version.h"
#include "models/model_download_manager/editor_download.h"
#include "models/model_download_manager/editor_offer.h"
#include "core/settings/store.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;
using model_download::EditorDownloadManager;

Answer status_answer(const std::expected<model_download::ModelDownloadStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return model_download::to_json(*status);
}

wire::Result<EditorDownloadManager*> download_manager(const Arguments& a) { return a.service<EditorDownloadManager>("manager"); }

// Records that the user wants the editor download (it resumes by itself at the next launch),
// saving only when something changed, then starts the download unless it runs.
Answer start_download(const Arguments& a) {
  auto manager = download_manager(a);
  if (!manager) return std::unexpected(manager.error());
  auto store = a.service<settings::SettingsStore>("store");
  if (!store) return std::unexpected(store.error());
  const bool installed = (*manager)->editor_model_installed();
  auto marked = (*store)->update_settings([&](settings::AppSettings& s) {
    bool changed = false;
    if (!s.editor_download_resume) {
      s.editor_download_resume = true;
      changed = true;
    }
    if (s.editor_reminder_snoozed_at) {
      s.editor_reminder_snoozed_at.reset();
      changed = true;
    }
    // Once the editor is ready after the first run, the active mode becomes Clean once.
    if (!s.first_run_clean_pending && s.first_run_step == settings::FirstRunStep::Done && !installed) {
      s.first_run_clean_pending = true;
      changed = true;
    }
    return changed;
  });
  if (!marked) return std::unexpected(marked.error());
  return status_answer((*manager)->spawn_download_task());
}

// What the first run's AI editor screen needs; it changes nothing.
Answer ai_editor_offer(const Arguments& a) {
  VIRETH_SERVICE(manager, EditorDownloadManager, "manager");
  VIRETH_SERVICE(store, settings::SettingsStore, "store");
  VIRETH_SERVICE(handle, app::AppHandle, "app");
  auto current = store.get_settings();
  if (!current) return std::unexpected(current.error());
  const auto& context = manager.context();
  const auto data_dir = context.data_dir ? std::optional<std::filesystem::path>(*context.data_dir) : std::nullopt;
  return model_download::to_json(model_download::get_ai_editor_offer(*current, handle.facts(), data_dir, context.home));
}

Answer ai_editor_support(const Arguments& a) {
  auto handle = a.service<app::AppHandle>("app");
  if (!handle) return std::unexpected(handle.error());
  const auto status = machine_facts::ai_editing_os_check((*handle)->facts());
  OrderedJson answer;
  answer["supported"] = status.supported;
  answer["reason"] = status.reason ? OrderedJson(*status.reason) : OrderedJson();
  answer["os_version"] = status.os_version ? OrderedJson(*status.os_version) : OrderedJson();
  return answer;
}

constexpr CommandRow kEditorRows[] = {
    {"start_editor_model_download", true, start_download, ResultForm::value_or_error, "", "ModelDownloadStatus"},
    {"pause_editor_model_download", true,
     [](const Arguments& a) -> Answer {
       auto manager = download_manager(a);
       if (!manager) return std::unexpected(manager.error());
       return status_answer((*manager)->pause());
     },
     ResultForm::value_or_error, "", "ModelDownloadStatus"},
    {"resume_editor_model_download", true, start_download, ResultForm::value_or_error, "", "ModelDownloadStatus"},
    {"get_editor_model_download_status", true,
     [](const Arguments& a) -> Answer {
       auto manager = download_manager(a);
       if (!manager) return std::unexpected(manager.error());
       return status_answer((*manager)->editor_download_status());
     },
     ResultForm::value_or_error, "", "ModelDownloadStatus"},
    {"get_ai_editor_support", false, ai_editor_support, ResultForm::plain, "", "AiEditorSupportStatus"},
    {"get_ai_editor_offer", false, ai_editor_offer, ResultForm::plain, "", "AiEditorOffer"},
};

}  // namespace

std::span<const CommandRow> editor_model_command_rows() { return kEditorRows; }

}  // namespace vireth::commands
