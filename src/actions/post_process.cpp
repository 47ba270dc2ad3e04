// The AI-editor pass over a cleaned dictation.
#include "actions/post_process.h"

#include <algorithm>
#include <thread>

#include "actions/session_switches.h"
#include "logging/log.h"
#include "settings/english.h"

namespace vireth::actions {
namespace {

const settings::LLMPrompt* selected_prompt(const settings::AppSettings& s) {
  if (!s.post_process_selected_prompt_id) return nullptr;
  const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                               [&](const auto& p) { return p.id == *s.post_process_selected_prompt_id; });
  return it == s.post_process_prompts.end() ? nullptr : &*it;
}

// The dictionary of this run: the shared index held for the whole run, and the context.
struct RunDictionary {
  std::shared_ptr<const dictionary::DictionaryIndex> index;
  std::optional<dictionary::DictionaryContext> context;
  bool usable() const { return index && !index->entries.empty() && context; }
};

RunDictionary run_dictionary(EditorApp& app, const settings::AppSettings& s, const std::string& language) {
  RunDictionary d;
  if (!app.dictionary) return d;
  d.index = app.dictionary->index();
  if (d.index && !d.index->entries.empty()) d.context = app.dictionary->context_for(s.selected_model, language);
  return d;
}

void record_dictionary_use(EditorApp& app, const std::vector<dictionary::AppliedChange>& changes) {
  std::vector<std::int64_t> ids;
  ids.reserve(changes.size());
  for (const auto& c : changes) ids.push_back(c.entry_id);
  // The use record is not awaited; the manager outlives the run (EditorApp's rule).
  app.runtime.spawn_blocking([manager = app.dictionary, ids = std::move(ids)] { manager->record_use(ids); });
}

}  // namespace

PostProcessResult post_process_transcription(settings::AppSettings settings, EditorApp& app, std::string text,
                                             bool allow_ai_editor, bool quiet) {
  PostProcessResult r;
  const auto* prompt = selected_prompt(settings);
  r.post_process_requested = allow_ai_editor && prompt && prompt->uses_llm;

  const std::string language = settings::effective_language(settings);
  const auto dict = run_dictionary(app, settings, language);
  if (dict.usable()) {
    auto applied = dictionary::apply_dictionary(*dict.index, text, *dict.context, false);
    r.dictionary_text = std::move(applied.text);
    r.dictionary_changes = std::move(applied.changes);
  } else {
    r.dictionary_text = std::move(text);
  }
  std::string working = r.dictionary_text;
  if (prompt && !prompt->uses_llm) r.post_process_prompt_id = prompt->id;

  if (!r.post_process_requested) {
    r.readiness = EditorReadiness::Ready;
    if (working != r.dictionary_text) r.post_processed_text = working;
  } else {
    r.readiness = editor_readiness(settings, app);
    if (r.readiness != EditorReadiness::Ready) {
      const auto notice = readiness_notice(r.readiness, app, settings, quiet);
      r.notice = notice.notice;
      r.editor_not_set_up = notice.editor_not_set_up;
      VIRETH_INFO(kLogTarget, "AI editing not run ({}): the transcript is pasted as Raw", readiness_name(r.readiness));
    }
  }

  if (dict.context && r.post_processed_text && r.post_process_requested && r.post_process_prompt_id) {
    auto second = dictionary::apply_dictionary(*dict.index, *r.post_processed_text, *dict.context, true);
    if (!second.changes.empty()) {
      working = second.text;
      r.post_processed_text = std::move(second.text);
      r.dictionary_changes.insert(r.dictionary_changes.end(), second.changes.begin(), second.changes.end());
    }
  }
  if (!quiet && app.dictionary && !r.dictionary_changes.empty()) record_dictionary_use(app, r.dictionary_changes);
  r.text = std::move(working);
  return r;
}

}  // namespace vireth::actions
