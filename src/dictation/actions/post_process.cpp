// The AI-editor pass over a cleaned dictation.
#include "dictation/actions/post_process.h"

#include <algorithm>
#include <ctime>

#include "dictation/actions/chinese_script.h"
#include "dictation/actions/editor_guards.h"
#include "dictation/actions/editor_request.h"
#include "dictation/actions/output_shaping.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/settle_corrections.h"
#include "dictation/actions/settle_facts.h"
#include "dictation/guard/settle_cues.h"
#include "core/logging/log.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/english.h"
#include "core/strings/strings.h"
#include "text/identity/self_description.h"
#include "text/self_correction.h"

namespace vireth::actions {
namespace {

constexpr std::string_view kBraindump = "mode_braindump";
constexpr std::string_view kCode = "mode_code";

const settings::LLMPrompt* selected_prompt(const settings::AppSettings& s) {
  if (!s.post_process_selected_prompt_id) return nullptr;
  const auto it = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                               [&](const auto& p) { return p.id == *s.post_process_selected_prompt_id; });
  return it == s.post_process_prompts.end() ? nullptr : &*it;
}

// The dictionary of this run: the shared index held for the whole run, and the match options.
struct RunDictionary {
  std::shared_ptr<const dictionary::DictionaryIndex> index;
  dictionary::MatchOptions options;
  bool usable() const { return index && index->entry_count > 0; }
};

RunDictionary run_dictionary(EditorApp& app, const std::string& language, std::optional<dictionary::MatchOptions> options) {
  RunDictionary d;
  if (!app.dictionary) return d;
  d.index = app.dictionary->load_dictionary();
  d.options = options ? std::move(*options) : dictionary::build_match_options(language, {});
  return d;
}

// Each applied entry is counted once, on a thread of its own that the dictation does not await
// (the manager outlives the run: EditorApp's rule).
void record_dictionary_use(EditorApp& app, const std::vector<dictionary::AppliedChange>& changes) {
  std::vector<std::int64_t> ids;
  ids.reserve(changes.size());
  for (const auto& c : changes) ids.push_back(c.entry_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  app.runtime.spawn_blocking([manager = app.dictionary, ids = std::move(ids)] { manager->record_applied_entries(ids); });
}

void emit(EditorApp& app, std::string_view event, bool quiet) {
  if (!quiet) (void)app.app.emit_to("", event, wire::OrderedJson());  // delivery failures are ignored
}

int local_hour() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts.tm_hour;
}


void apply_marker_correction(std::string& working) {
  if (auto corrected = text::selfcorrect_marker(working)) working = std::move(*corrected);
}

}  // namespace

PostProcessResult post_process_transcription(settings::AppSettings settings, EditorApp& app, std::string text,
                                             bool allow_ai_editor, bool quiet,
                                             std::optional<dictionary::MatchOptions> match_options) {
  PostProcessResult r;
  const auto* prompt = selected_prompt(settings);
  const std::string prompt_id = settings.post_process_selected_prompt_id.value_or("");
  r.post_process_requested = allow_ai_editor && prompt && prompt->uses_llm;

  // The personal dictionary, first pass.
  const std::string language = settings::effective_language(settings);
  const auto dict = run_dictionary(app, language, std::move(match_options));
  if (dict.usable()) {
    auto applied = dictionary::apply_dictionary(*dict.index, text, dict.options, false);
    r.dictionary_text = std::move(applied.text);
    r.dictionary_changes = std::move(applied.changes);
  } else {
    r.dictionary_text = std::move(text);
  }
  if (prompt && !prompt->uses_llm) r.post_process_prompt_id = prompt->id;

  std::string working = convert_chinese_variant(r.dictionary_text, language);
  const std::string pre_settle = working;

  if (!r.post_process_requested) {
    if (working != r.dictionary_text) r.post_processed_text = working;
  } else {
    // Local settling.
    bool cues = false;
    std::vector<SettleChange> settled;
    if (prompt_id != kBraindump) cues = guard::count_settle_cues(working) != 0;
    if (!cues && prompt_id != kCode && prompt_id != kBraindump) apply_marker_correction(working);
    if (prompt_id != kBraindump) {
      auto local = settle_before_editor(working);
      if (!local.changes.empty()) {
        VIRETH_DEBUG(kLogTarget, "Corrections settled before the editor: {}", local.changes.size());
        working = std::move(local.text);
        settled = std::move(local.changes);
      }
    }

    r.readiness = editor_readiness(settings, app);
    if (r.readiness != EditorReadiness::Ready) {
      const auto notice = readiness_notice(r.readiness, app, settings, quiet);
      r.notice = notice.notice;
      r.editor_not_set_up = notice.editor_not_set_up;
      VIRETH_INFO(kLogTarget, "AI editing not run ({}): the transcript is pasted as Raw", readiness_name(r.readiness));
    } else {
      // Settling in a request.
      if (prompt_id != kBraindump) {
        const bool strict = prompt_id == "mode_legal" || prompt_id == "mode_medical";
        auto requested = settle_in_request(working, strict, app);
        working = std::move(requested.text);
        if (requested.outcome != SettleOutcome::Edited && cues && prompt_id != kCode) apply_marker_correction(working);
      }
      FactSet lost_facts;
      const auto kept_facts = text_facts(working);
      for (const auto& fact : text_facts(pre_settle)) {
        if (!kept_facts.contains(fact)) lost_facts.insert(fact);
      }
      std::optional<std::string> hints;
      if (dict.usable()) hints = spelling_hints(working, r.dictionary_changes, *dict.index, dict.options);

      std::optional<std::string> output;
      if (strings::trim(working).empty()) {
        VIRETH_DEBUG(kLogTarget, "Post-processing skipped because the transcription is empty");
      } else if (const auto target = post_process_gate(settings)) {
        output = run_editor_request(*target, settings, working, hints, app);
        if (!output) r.notice = "post_process_failed";
      }

      if (output) {
        auto judged = judge_editor_output(prompt_id, working, *output, settled, lost_facts);
        switch (judged.verdict) {
          case GuardVerdict::Echoed:
            r.notice = "echoed";
            working = std::move(judged.text);
            r.post_processed_text = working;
            emit(app, "post-process-echoed", quiet);
            break;
          case GuardVerdict::Rejected:
            r.notice = "rejected";
            emit(app, "post-process-rejected", quiet);
            break;
          case GuardVerdict::Accepted: {
            std::string shaped = std::move(judged.text);
            if (prompt_id != kCode) {
              shaped = spelling_variety_line(settings, app.locale, shaped);
              if (prompt_id == "mode_email") shaped = build_reply_email(shaped, local_hour());
            }
            const std::string_view context[] = {working};
            shaped = text::identity::strip_unasked_self_description(shaped, working, context);
            working = shaped;
            r.post_processed_text = std::move(shaped);
            break;
          }
        }
        if (judged.verdict != GuardVerdict::Rejected) {
          r.post_process_prompt = prompt->prompt;
          r.post_process_prompt_id = prompt->id;
          if (prompt_id != kCode && settings::is_english_dictation(settings)) {
            auto ruled = punctuation_sentence_rule(*r.post_processed_text);
            if (ruled != *r.post_processed_text) {
              VIRETH_DEBUG(kLogTarget, "AI editor output: sentence rules applied (punctuation only)");
              working = ruled;
              r.post_processed_text = std::move(ruled);
            }
          }
        }
      }
    }
  }

  // The personal dictionary, second pass over the editor's text.
  if (dict.usable() && r.post_processed_text && r.post_process_requested && r.post_process_prompt_id) {
    auto second = dictionary::apply_dictionary(*dict.index, *r.post_processed_text, dict.options, true);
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
