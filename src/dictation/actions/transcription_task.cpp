// The dictation task, from the stop to the inserted text.
#include "dictation/actions/transcription_task.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "audio/audio_toolkit/live_sessions.h"
#include "dictation/actions/capture_path.h"
#include "dictation/actions/dictation_outcomes.h"
#include "dictation/actions/history_handoff.h"
#include "dictation/actions/post_process_step.h"
#include "dictation/actions/session_records.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/actions/spoken_commands.h"
#include "dictation/actions/transcription_finish.h"
#include "dictation/clipboard/paste_job.h"
#include "learning/learn/scripted_transcript.h"
#include "core/logging/log.h"
#include "transcription/transcription_manager/rolling_worker.h"
#include "text/inline_commands.h"
#include "text/markdown.h"
#include "text/utf8_chars.h"
#include "textops/caret_context.h"
#include "transcription/transcription_coordinator/finish_signal.h"

namespace vireth::actions {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr float kOneStep = 1.0f / 32768.0f;  // 2^-15, one 16-bit step

// The words as runs of bytes between spaces, tabs, CRs and LFs (the completion's log line).
std::size_t space_tab_cr_lf_word_count(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

// Cancels the rolling worker, and the unused rolling stop record with it.
void drop_rolling(DictationApp& app, audio::StopResult& stopped) {
  cancel_rolling(app);
  if (!stopped.rolling) return;
  auto& handle = stopped.rolling->has_value() ? stopped.rolling->value().handle : stopped.rolling->error().handle;
  transcription::shutdown_rolling(handle);
}

// The scratch changed the field since the stop's reading of the characters before the caret: the
// paste joins the rest to the field as it is now. The stop's reading is let finish (or time out)
// and taken first.
void reread_caret_context(DictationApp& app, const TaskInputs& in) {
  if (!in.caret_generation || !app.platform) return;
  (void)textops::take_caret_context(*in.caret_generation);
  textops::mark_caret_context_pending(*in.caret_generation);
  textops::store_caret_context(app.platform->desktop(), *in.caret_generation);
}

// The task's state that every ending reads.
struct Run {
  DictationApp& app;
  TaskInputs in;
  coordinator::FinishSignal signal;
  Clock::time_point started = Clock::now();
  std::vector<SpeedRecord> speeds;
  WavSaveSlot wav;
  std::optional<std::filesystem::path> wav_path;
  std::string wav_name;
  std::optional<audio::SessionId> session;
  std::optional<std::int64_t> duration_ms;
  bool closing_in_background = false;  // the session's recording is kept by a background job, which ends it

  bool session_changed() const { return app.recording->cancel_epoch() != in.session_counter; }

  // The common ending of every path.
  void end() {
    // The dictation is over: its recovery file, if one stays, is now a recording to recover.
    if (session && !closing_in_background) audio::leave_live_session(*session);
    in.app_nap_old.reset();
    coordinator::release_finish_signal(in.coordinator ? &*in.coordinator : nullptr, coordinator::pending_finish_slot(),
                                       signal);
    if (in.preread) {
      auto handle = std::move(*in.preread);
      in.preread.reset();
      if (app.platform) {
        std::thread([pb = &app.platform->pasteboard(), h = std::make_shared<clipboard::PrereadHandle>(std::move(handle))]() mutable {
          clipboard::release_preread(*pb, std::move(*h));
        }).detach();
      } else if (handle.thread.joinable()) {
        handle.thread.detach();
      }
    }
  }
  void idle() { app.set_tray(TrayIcon::Idle); }
  void finish() { finish_job(in.job); }

  // Keeps a recording that a cancel closed in History from the blocking pool.
  void keep_closed_in_background(std::vector<float> samples, std::optional<audio::SessionId> closed_session) {
    if (!in.job->begin_decode()) return;
    auto job = in.job;
    const auto* history = app.history;
    const auto duration = duration_ms;
    if (!history) {
      finish_job(job);
      return;
    }
    closing_in_background = closed_session == session;
    (void)app.runtime->spawn_blocking([history, samples = std::move(samples), duration, closed_session, job] {
      finish_closed_recording(*history, samples, duration, closed_session);
      finish_job(job);
    });
  }
};

// What the steps hand on to the next, from the stop to the History row. The task declares it
// after its Run, so that it goes first at the end: a first-run Try's result is reported when it
// goes.
struct Dictation {
  // A first-run Try that ends before its paste (nothing heard, a failed or closed decode) still
  // reports a result with every text absent, or the Try step would wait on "Writing it down…".
  std::optional<clipboard::FirstRunTry> try_ended;
  DictationTimings timings;
  audio::StopResult stopped;
  std::optional<SessionPlan> plan;
  CapturePath path = CapturePath::Rolling;
  std::shared_ptr<std::vector<float>> recorded;
  std::expected<std::string, std::string> transcript;
  std::string engine_text;  // the engine's words (or a scripted transcript's)
  Clock::time_point text_started;
  std::string text;  // the words to paste, as the spoken and inline commands leave them
  std::optional<FoundCommand> after_paste;
  bool with_commands = false;
  std::size_t lists = 0;
  std::optional<text::InlineOutcome> said;
  settings::AppSettings settings;
  std::string before_editor;
  PostProcessStepResult processed;
  std::string final_text;  // the text pasted
  std::optional<std::string> html;
  DictationFields fields;
  bool pasted = false;
  Clock::time_point paste_sent_at;
};

// The steps below run one after another on the task's thread. One that may end the task returns
// false when it did (the task then only ends its Run).

// Stops the recording and takes the binding's start instant, session id and capture plan.
void stop_recording(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  auto& timings = d.timings;
  timings.key_handler = in.key_handler;
  const auto stop_started = Clock::now();
  d.stopped = app.recording->stop_recording(in.binding, in.session_counter);
  timings.stop_recording = Clock::now() - stop_started;
  timings.recorder = d.stopped.recorder_stop;
  timings.mic_close = d.stopped.stream_close;
  timings.split_check = d.stopped.rolling_check;
  if (const auto started = RECORDING_STARTS().take(in.binding))
    run.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started).count();

  run.session = SESSION_IDS().take(in.binding);
  VIRETH_DEBUG(kLogTarget, "Session id retrieved at stop for binding {}: {}", in.binding,
               run.session ? run.session->to_string() : std::string("none"));
  d.plan = SESSION_PLANS().take(in.binding);
  d.path = d.plan ? d.plan->path : CapturePath::Rolling;
}

// Ends the task when the stop left nothing to decode: no samples, a recording closed since the
// stop (kept in History), or samples without any signal.
bool recording_to_decode(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  auto& stopped = d.stopped;
  const auto& recovery = app.history->paths().recovery;
  if (!stopped.recorded || stopped.samples.empty()) {
    VIRETH_DEBUG(kLogTarget, "No samples retrieved from recording stop");
    cancel_rolling(app);
    if (auto kept = app.recording->take_kept_recording()) {
      run.keep_closed_in_background(std::move(kept->samples), kept->session ? kept->session : run.session);
      app.overlay_notice("closed");
      run.idle();
    } else if (run.session_changed()) {
      VIRETH_DEBUG(kLogTarget, "Recording closed before stop; kept by the close");
      if (in.job->begin_decode()) run.finish();
    } else {
      delete_recovery_wav(recovery, run.session);
      if (in.job->begin_decode()) run.finish();
      finish_overlay(app);
      run.idle();
    }
    return false;
  }
  d.recorded = std::make_shared<std::vector<float>>(std::move(stopped.samples));
  std::vector<float>& samples = *d.recorded;
  VIRETH_DEBUG(kLogTarget, "Recording stopped and samples retrieved in {}, sample count: {}",
               ms_text(d.timings.stop_recording), samples.size());
  if (run.session_changed()) {
    VIRETH_DEBUG(kLogTarget, "Recording closed after stop; keeping it in History");
    drop_rolling(app, stopped);
    run.keep_closed_in_background(std::move(samples), run.session);
    app.overlay_notice("closed");
    run.idle();
    return false;
  }
  if (std::all_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) < kOneStep; })) {
    VIRETH_DEBUG(kLogTarget,
                 "Recording produced no audio signal ({} samples, all below one 16-bit step); skipping persistence",
                 samples.size());
    drop_rolling(app, stopped);
    delete_recovery_wav(recovery, run.session);
    if (in.job->begin_decode()) run.finish();
    app.overlay_notice("nothing_heard");  // nothing typed or kept: the user is told why
    run.idle();
    return false;
  }
  return true;
}

// The recording's WAV, saved in the background.
void save_wav_in_background(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  run.wav_name = next_recording_name(app.history->paths().recordings);
  run.wav_path = app.history->paths().recordings / run.wav_name;
  in.job->set_stop_data(StopData{run.duration_ms, run.wav_name, *run.wav_path, d.recorded->size(), run.session});
  // The save reads the samples that the decode reads: a copy of a long recording would hold up
  // the decode by milliseconds.
  run.wav = WavSaveSlot(app.runtime->spawn_blocking(
      [&app, recorded = std::shared_ptr<const std::vector<float>>(d.recorded), p = *run.wav_path, s = run.session,
       job = in.job] { return save_recording(app, *recorded, p, s, job); }), *run.wav_path);
}

// Tells the windowed and pieces paths of the stop, then finishes the transcript: from the
// rolling worker, the stream (the whole recording again when the stream heard nothing) or one
// run over the whole recording.
void decode_recording(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& stopped = d.stopped;
  const auto& plan = d.plan;
  auto& timings = d.timings;
  auto& transcript = d.transcript;
  std::vector<float>& samples = *d.recorded;
  const double seconds = static_cast<double>(samples.size()) / 16000.0;
  if (plan && plan->c_session) {
    (void)stop_with_pieces_fallback(app.settings(), loaded_engine_backend(*app.transcription),
                                    WindowStopFacts{seconds, 0, std::nullopt, 0, false});
  }
  if (plan && plan->pieces_session && stopped.rolling && stopped.rolling->has_value()) {
    const auto& rolled = stopped.rolling->value();
    PiecesStopFacts facts{seconds, static_cast<double>(rolled.sealed_up_to) / 16000.0, std::nullopt,
                          plan->pieces_session->abort};
    {
      std::lock_guard lock(rolled.handle.status->mutex);
      facts.in_flight = rolled.handle.status->in_flight;
    }
    (void)pieces_stop(app.settings(), loaded_engine_backend(*app.transcription), facts);
  }
  if (d.path == CapturePath::Windows && !stopped.rolling) cancel_rolling(app);

  const auto decode_started = Clock::now();
  if (stopped.rolling) {
    timings.path = plan && plan->c_session ? "C" : (d.path == CapturePath::Windows ? "windows" : "pieces");
    transcript = rolling_result_or_abandon(app, std::move(*stopped.rolling), samples, run.speeds);
  } else if (auto streamed = streaming_transcription_step(app, seconds)) {
    timings.path = "stream";
    transcript = std::move(*streamed);
    if (transcript && text::is_blank(*transcript)) {
      if (auto record = app.transcription->take_pending_slot(); record && record->compute_seconds > 0)
        run.speeds.push_back({record->model_id, record->backend, record->streamed_seconds, record->compute_seconds,
                              SpeedKind::Stream});
      transcript = whole_recording_run(app, samples, run.speeds);
    } else if (auto record = app.transcription->take_pending_slot(); record && record->compute_seconds > 0) {
      run.speeds.push_back({record->model_id, record->backend, record->streamed_seconds, record->compute_seconds,
                            SpeedKind::Stream});
    }
  } else {
    transcript = whole_recording_run(app, samples, run.speeds);
  }
  const auto decode_ended = Clock::now();
  timings.decode = decode_ended - decode_started;
  timings.stop_wait = decode_ended - run.in.stop_instant;
}

// Ends the task when the exit came during the decode, or the recording was closed meanwhile (a
// command's recording is let go, a dictation's is kept in History with its words).
bool decode_still_wanted(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  const auto& transcript = d.transcript;
  if (!in.job->begin_decode()) {
    VIRETH_DEBUG(kLogTarget, "Quit during the decode: the exit keeps this recording");
    return false;
  }
  if (run.session_changed()) {
    if (in.command) {
      (void)run.wav.await();
      discard_command_recording(*app.history, run.wav_path, run.session);
      run.finish();
      record_measured_speed(app, run.speeds);
      finish_overlay(app);
    } else {
      VIRETH_DEBUG(kLogTarget, "Recording closed during transcription; keeping it in History");
      const auto [saved, quiet] = run.wav.await();
      const std::string text = transcript && !text::is_blank(*transcript) && !APP_STOPPING.load() ? *transcript : "";
      insert_dictation_history(*app.history, run.wav_name, saved, text, run.session, run.duration_ms);
      run.finish();
      record_measured_speed(app, run.speeds);
      app.overlay_notice("closed");
    }
    run.idle();
    return false;
  }
  return true;
}

// A failed decode: reported, and the recording kept in History without words when it was saved.
void keep_failed_transcription(Run& run, Dictation& d) {
  auto& app = run.app;
  const auto& error = d.transcript.error();
  VIRETH_ERROR(kLogTarget, "Transcription failed: {}", error);
  report_transcription_failure(app, error, loaded_engine_backend(*app.transcription));
  log_dictation_timings(d.timings, false);
  const auto [saved, quiet] = run.wav.await();
  DictationFields fields;
  fields.file_name = run.wav_name;
  fields.duration_ms = run.duration_ms;
  fields.processing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.started).count();
  const bool kept = keep_dictation(app, fields, saved, run.wav.failure(), false, run.session);
  if (saved && !kept) VIRETH_ERROR(kLogTarget, "Failed to save failed history entry: {}", "the entry was not stored");
  run.finish();
  record_measured_speed(app, run.speeds);
  (void)app.emit("transcription-error", events::Payload{{"saved_in_history", kept}});
  app.overlay_notice(kept ? "transcription_failed_saved" : "transcription_failed");
  run.idle();
}

// Ends the task on a failed decode, or on an empty transcript of a quiet recording (nothing
// pasted, nothing kept); otherwise takes the engine's words.
bool check_transcript(Run& run, Dictation& d) {
  auto& app = run.app;
  if (!d.transcript) {
    keep_failed_transcription(run, d);
    return false;
  }

  d.engine_text = std::move(*d.transcript);
  if (auto scripted = learn::take_selftest_transcript()) d.engine_text = std::move(*scripted);
  VIRETH_DEBUG(kLogTarget, "Transcription completed in {}: {} chars, {} words", ms_text(d.timings.decode),
               text::to_scalars(d.engine_text).size(), space_tab_cr_lf_word_count(d.engine_text));
  d.text_started = Clock::now();
  if (text::is_blank(d.engine_text)) {
    const auto [saved, quiet] = run.wav.await();
    if (quiet) {
      VIRETH_DEBUG(kLogTarget, "Transcription is empty and the recording is quiet; nothing pasted, no history entry saved");
      std::error_code ec;
      if (run.wav_path && !std::filesystem::remove(*run.wav_path, ec) && ec)
        VIRETH_WARN(kLogTarget, "Failed to remove WAV of an empty session {}: {}", run.wav_name, ec.message());
      delete_recovery_wav(app.history->paths().recovery, run.session);
      run.finish();
      record_measured_speed(app, run.speeds);
      app.overlay_notice("nothing_heard");
      run.idle();
      return false;
    }
  }
  return true;
}

// A spoken command that did what was said keeps no recording: neither its WAV nor a History
// row. One that did nothing keeps the words and the recording in History, not pasted: only the
// user lets go of what they said.
void keep_after_command(Run& run, Dictation& d, CommandRun ran) {
  auto& app = run.app;
  const auto [saved, quiet] = run.wav.await();
  if (ran == CommandRun::DidNothing) {
    VIRETH_DEBUG(kLogTarget, "The spoken command did nothing; keeping its words in History");
    DictationFields fields;
    fields.file_name = run.wav_name;
    fields.transcription_text = d.engine_text;
    fields.final_text = d.engine_text;
    fields.duration_ms = run.duration_ms;
    fields.processing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.started).count();
    (void)keep_dictation(app, fields, saved, run.wav.failure(), true, run.session);
  } else {
    discard_command_recording(*app.history, run.wav_path, run.session);
  }
  record_measured_speed(app, run.speeds);
  run.finish();
}

// Ends the task when a spoken command took the dictation; otherwise leaves the words to paste
// and a command said after them.
bool run_spoken_commands(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  // A dictation of the command binding is a spoken command, run with what the pre-read found.
  if (in.command && !in.first_run_try && app.run_command_dictation) {
    std::optional<clipboard::PrereadResult> preread;
    if (in.preread) {
      preread = clipboard::join_with_deadline(std::move(*in.preread));
      in.preread.reset();
    }
    keep_after_command(run, d, app.run_command_dictation(d.engine_text, std::move(preread)));
    if (!app.recording->is_recording()) run.idle();
    return false;
  }

  // An ordinary dictation that is a spoken command as a whole; dictated text followed by a
  // command addressed to the assistant is pasted first, and the command runs after its save.
  d.text = d.engine_text;
  d.with_commands = !in.first_run_try && app.run_dictated_command;
  if (d.with_commands) {
    auto found = find_spoken_commands(d.engine_text);
    if (found.whole) {
      if (const auto ran = app.run_dictated_command(found.whole->utterance, found.whole->kind, found.whole->routed);
          ran != CommandRun::NotRun) {
        keep_after_command(run, d, ran);
        if (!app.recording->is_recording()) run.idle();
        return false;
      }
    }
    if (found.dictated) {
      d.text = std::move(*found.dictated);
      d.after_paste = std::move(found.after_paste);
    }
  }
  return true;
}

// Inline spoken commands; a "scratch that" that takes back the previous dictation runs first.
void run_inline_commands(Run& run, Dictation& d) {
  auto& app = run.app;
  if (run.in.first_run_try) return;
  if (auto inline_outcome = text::apply_inline_commands(d.text)) {
    d.lists = inline_outcome->lists;
    const std::size_t edits = inline_outcome->edits.size();
    if (inline_outcome->scratches > 0 || inline_outcome->breaks > 0 || d.lists > 0 || edits > 0)
      VIRETH_INFO(kLogTarget, "Dictation: {} commands, {} scratched, {} breaks, {} lists said while dictating", edits,
                  inline_outcome->scratches, inline_outcome->breaks, d.lists);
    if (inline_outcome->scratched_previous && d.with_commands) {
      const auto scratch = scratch_previous_dictation();
      (void)app.run_dictated_command(scratch.utterance, scratch.kind, scratch.routed);
      reread_caret_context(app, run.in);
    }
    d.text = inline_outcome->text;
    d.said = std::move(inline_outcome);
  }
}

// Post-processing. Ends the task when the recording was closed during the AI editing (its
// transcript kept in History).
bool post_process_text(Run& run, Dictation& d) {
  auto& app = run.app;
  auto& in = run.in;
  d.settings = app.settings();
  if (in.uses_llm && editor_will_run(app, d.settings)) {
    if (in.live_text) {
      (void)app.emit("stream-phase-event", events::Payload{{"phase", "working"}, {"kind", "polishing"}});
    } else {
      app.show_overlay("processing");
    }
  }
  d.before_editor = d.text;
  d.processed = run_post_process_step(app, d.settings, d.text);
  if (run.session_changed()) {
    VIRETH_DEBUG(kLogTarget, "Recording closed during AI editing; keeping its transcript in History");
    const auto [saved, quiet] = run.wav.await();
    insert_dictation_history(*app.history, run.wav_name, saved, APP_STOPPING.load() ? "" : d.before_editor,
                             run.session, run.duration_ms);
    run.finish();
    record_measured_speed(app, run.speeds);
    app.overlay_notice("closed");
    run.idle();
    return false;
  }
  return true;
}

// Edit commands said within the dictation act on its text.
void apply_inline_edits(Run& run, Dictation& d) {
  auto& app = run.app;
  d.final_text = d.processed.text;
  const auto& said = d.said;
  if (said && (!said->edits.empty() || said->instruction) && !text::is_blank(d.final_text) && app.run_inline_edits) {
    auto edited = app.run_inline_edits(d.final_text, *said);
    d.final_text = std::move(edited.text);
    d.html = std::move(edited.html);
  }
}

// The History row's fields, the processing time measured now.
void fill_history_fields(Run& run, Dictation& d) {
  auto& fields = d.fields;
  const auto& processed = d.processed;
  fields.file_name = run.wav_name;
  fields.transcription_text = d.engine_text;
  fields.final_text = d.final_text;
  fields.post_process_requested = processed.requested;
  fields.post_processed_text = processed.post_processed_text;
  fields.post_process_prompt = processed.prompt_name;
  fields.post_process_prompt_id = processed.prompt_id;
  fields.duration_ms = run.duration_ms;
  fields.processing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.started).count();
  fields.dictionary_changes = processed.dictionary_changes;
  d.timings.text_finishing = Clock::now() - d.text_started;
}

// Ends the task when there is nothing to paste (kept in History, not pasted). A dictation that
// is only "new line" or "new paragraph" is its line breaks: white space, yet what the user asked
// to insert.
bool something_to_paste(Run& run, Dictation& d) {
  auto& app = run.app;
  const bool spoken_breaks = d.said && d.said->breaks > 0 && d.final_text.find('\n') != std::string::npos;
  if (text::is_blank(d.final_text) && !spoken_breaks) {
    log_dictation_timings(d.timings, false);
    if (!APP_STOPPING.load()) {
      finish_overlay(app);
      run.idle();
    }
    const auto [saved, quiet] = run.wav.await();
    (void)keep_dictation(app, d.fields, saved, run.wav.failure(), false, run.session);
    run.finish();
    record_measured_speed(app, run.speeds);
    return false;
  }
  return true;
}

// The lines of `text` that begin with a list marker.
std::size_t list_marked_lines(std::string_view text) {
  std::size_t marked = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto nl = text.find('\n', from);
    const auto line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (text::starts_with_list_marker(line)) ++marked;
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return marked;
}

// Rich text for a list said while dictating, when at least two lines carry a list marker.
void mark_up_spoken_lists(Dictation& d) {
  if (d.lists > 0 && list_marked_lines(d.final_text) >= 2) d.html = text::markdown_to_html(d.final_text);
}

// The paste job of the final text, reporting its outcome on `outcome`.
std::shared_ptr<clipboard::PasteJob> make_paste_job(
    Run& run, Dictation& d, const std::shared_ptr<runtime::Channel<std::optional<std::chrono::nanoseconds>>>& outcome) {
  auto& app = run.app;
  auto& in = run.in;
  const auto& processed = d.processed;
  auto job = std::make_shared<clipboard::PasteJob>();
  job->app = app.output;
  job->text = d.final_text;
  job->insertion_text = d.final_text;
  job->html = d.html;
  job->notice = processed.notice.value_or("");
  if (!in.first_run_try && app.editor) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    job->editor_hint = editor_notice_due(*app.editor, d.settings, processed.editor_not_set_up, now.count());
  }
  job->caret_session = in.caret_generation;
  job->session_counter = app.recording->cancel_epoch_cell();
  job->session = in.session_counter;
  job->reference_instant = in.stop_instant;
  job->log_instant = Clock::now();
  job->completion = [outcome](std::optional<std::chrono::nanoseconds> elapsed) { outcome->send(elapsed); };
  // The first run's Try step owns this dictation: the paste shows it on the page instead.
  if (in.first_run_try) {
    const bool edited = processed.post_processed_text.has_value();
    job->first_run_try.emplace(*app.output, d.before_editor, processed.post_processed_text,
                               edited ? processed.prompt_id : std::nullopt, run.duration_ms.has_value(),
                               static_cast<std::uint64_t>(std::max<std::int64_t>(run.duration_ms.value_or(0), 0)));
    if (d.try_ended) d.try_ended->delivered = true;  // the paste job reports this one
  }
  return job;
}

// A stop that came while the user still holds the shortcut's keys (the microphone went away in
// the middle of a push-to-talk recording): the keyboard is then the shortcut's, the field in
// front has no focus and held keys would join the paste chord. So the paste waits, here and not
// on the main thread, until the user lets go of the shortcut's key, as a stop by its release
// would have come then; after kHeldKeysWait it goes in any case. Modifiers alone still down (a
// toggle shortcut's Ctrl and Alt, let go a moment after its letter) are left to the chord's own
// wait on the main thread, which follows the paste delay: the delay then runs while the fingers
// come up, not after them.
constexpr auto kHeldKeysWait = 15s;
void wait_until_keys_let_go(DictationApp& app) {
  if (!app.output) return;
  auto& slot = app.output->simulator;
  const auto held = [&slot] {
    std::lock_guard lock(slot.mutex);
    return slot.keyboard && slot.keyboard->other_key_held();
  };
  const auto quitting = [&app] { return APP_STOPPING.load() || (app.app && app.app->quit_token().stop_requested()); };
  const auto start = Clock::now();
  if (!held()) return;
  // Each look is a round trip to the display: the paste follows the key within a few milliseconds.
  while (held() && !quitting() && Clock::now() - start < kHeldKeysWait) std::this_thread::sleep_for(5ms);
  VIRETH_INFO(kLogTarget, "Paste waited {} ms for the held keys to be let go",
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The paste on the main thread; its outcome comes back over a channel. From the paste until its
// History row is written, the dictation counts as being saved.
void paste_on_main_thread(Run& run, Dictation& d) {
  auto& app = run.app;
  app.dictation_save(true, std::nullopt);
  auto outcome = runtime::make_channel<std::optional<std::chrono::nanoseconds>>();
  if (app.output && app.main_thread) wait_until_keys_let_go(app);
  d.paste_sent_at = Clock::now();
  if (app.output && app.main_thread) {
    auto job = make_paste_job(run, d, outcome);
    const auto posted_at = Clock::now();
    auto hop = std::make_shared<std::atomic<std::int64_t>>(0);
    app.main_thread->post([job, posted_at, hop] {
      hop->store((Clock::now() - posted_at).count());
      clipboard::paste_and_record(std::move(*job));
    });
    // Poll every 100 ms; once quitting (or the quit asked for: a paste posted after the event
    // loop ended never runs), one last bounded wait.
    const auto quitting = [&app] { return APP_STOPPING.load() || (app.app && app.app->quit_token().stop_requested()); };
    for (;;) {
      auto got = outcome->receive_for(quitting() ? std::chrono::milliseconds(5000) : 100ms);
      if (auto* elapsed = std::get_if<std::optional<std::chrono::nanoseconds>>(&got)) {
        d.pasted = elapsed->has_value();
        break;
      }
      if (std::get<runtime::RecvError>(got) == runtime::RecvError::closed || quitting()) break;
    }
    d.timings.main_thread_hop = Clock::duration(hop->load());
  } else {
    VIRETH_ERROR(kLogTarget, "Failed to run paste on main thread: {}", "no main thread");
    finish_overlay(app);
    run.idle();
  }
  log_dictation_timings(d.timings, d.pasted);
}

// Keeps the History row (pasted or not), learns from what the user does to a pasted text, and
// runs the command said after the dictated text once that text is in.
void keep_and_learn(Run& run, Dictation& d) {
  auto& app = run.app;
  const auto [saved, quiet] = run.wav.await();
  std::optional<std::int64_t> entry;
  (void)keep_dictation(app, d.fields, saved, run.wav.failure(), !d.pasted, run.session, &entry);
  app.dictation_save(false, entry);
  if (d.pasted && entry) app.learn_after_paste(d.final_text, d.paste_sent_at, *entry);
  run.finish();
  record_measured_speed(app, run.speeds);
  if (d.after_paste && d.pasted)
    (void)app.run_dictated_command(d.after_paste->utterance, d.after_paste->kind, d.after_paste->routed);
}

// The steps in their order, up to the first that ends the task.
void run_steps(Run& run, Dictation& d) {
  stop_recording(run, d);
  if (!recording_to_decode(run, d)) return;
  save_wav_in_background(run, d);
  decode_recording(run, d);
  if (!decode_still_wanted(run, d) || !check_transcript(run, d) || !run_spoken_commands(run, d)) return;
  run_inline_commands(run, d);
  if (!post_process_text(run, d)) return;
  apply_inline_edits(run, d);
  fill_history_fields(run, d);
  if (!something_to_paste(run, d)) return;
  mark_up_spoken_lists(d);
  paste_on_main_thread(run, d);
  keep_and_learn(run, d);
}

}  // namespace

void run_transcription_task(DictationApp& app, TaskInputs inputs) {
  Run run{app, std::move(inputs), coordinator::pending_finish_slot().arm()};
  VIRETH_DEBUG(kLogTarget, "Starting async transcription task for binding: {}", run.in.binding);
  if (!app.recording || !app.transcription || !app.history || !app.runtime) {
    VIRETH_ERROR(kLogTarget, "Transcription failed: {}", "the managers of the dictation are not available");
    finish_job(run.in.job);
    run.end();
    return;
  }
  Dictation d;
  if (run.in.first_run_try && app.output)
    d.try_ended.emplace(*app.output, std::nullopt, std::nullopt, std::nullopt, false, 0);
  run_steps(run, d);
  run.end();
}

}  // namespace vireth::actions
