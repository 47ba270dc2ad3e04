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

std::size_t word_count(std::string_view text) {
  std::size_t n = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

bool starts_with_list_marker(std::string_view line) {
  if (line.starts_with("• ")) return true;
  std::size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  return i > 0 && line.substr(i).starts_with(". ");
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

}  // namespace

void run_transcription_task(DictationApp& app, TaskInputs inputs) {
  Run run{app, std::move(inputs), coordinator::pending_finish_slot().arm()};
  auto& in = run.in;
  VIRETH_DEBUG(kLogTarget, "Starting async transcription task for binding: {}", in.binding);
  if (!app.recording || !app.transcription || !app.history || !app.runtime) {
    VIRETH_ERROR(kLogTarget, "Transcription failed: {}", "the managers of the dictation are not available");
    finish_job(in.job);
    run.end();
    return;
  }

  // A first-run Try that ends before its paste (nothing heard, a failed or closed decode) still
  // reports a result with every text absent, or the Try step would wait on "Writing it down…".
  std::optional<clipboard::FirstRunTry> try_ended;
  if (in.first_run_try && app.output) try_ended.emplace(*app.output, std::nullopt, std::nullopt, std::nullopt, false, 0);

  DictationTimings timings;
  timings.key_handler = in.key_handler;
  const auto stop_started = Clock::now();
  audio::StopResult stopped = app.recording->stop_recording(in.binding, in.session_counter);
  timings.stop_recording = Clock::now() - stop_started;
  timings.recorder = stopped.recorder_stop;
  timings.mic_close = stopped.stream_close;
  timings.split_check = stopped.rolling_check;
  if (const auto started = RECORDING_STARTS().take(in.binding))
    run.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *started).count();

  run.session = SESSION_IDS().take(in.binding);
  VIRETH_DEBUG(kLogTarget, "Session id retrieved at stop for binding {}: {}", in.binding,
               run.session ? run.session->to_string() : std::string("none"));
  const auto plan = SESSION_PLANS().take(in.binding);
  const CapturePath path = plan ? plan->path : CapturePath::Rolling;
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
    run.end();
    return;
  }
  const auto recorded = std::make_shared<std::vector<float>>(std::move(stopped.samples));
  std::vector<float>& samples = *recorded;
  VIRETH_DEBUG(kLogTarget, "Recording stopped and samples retrieved in {}, sample count: {}",
               ms_text(timings.stop_recording), samples.size());
  if (run.session_changed()) {
    VIRETH_DEBUG(kLogTarget, "Recording closed after stop; keeping it in History");
    drop_rolling(app, stopped);
    run.keep_closed_in_background(std::move(samples), run.session);
    app.overlay_notice("closed");
    run.idle();
    run.end();
    return;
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
    run.end();
    return;
  }

  // The recording's WAV, saved in the background.
  run.wav_name = next_recording_name(app.history->paths().recordings);
  run.wav_path = app.history->paths().recordings / run.wav_name;
  in.job->set_stop_data(StopData{run.duration_ms, run.wav_name, *run.wav_path, samples.size(), run.session});
  // The save reads the samples that the decode reads: a copy of a long recording would hold up
  // the decode by milliseconds.
  run.wav = WavSaveSlot(app.runtime->spawn_blocking(
      [&app, recorded = std::shared_ptr<const std::vector<float>>(recorded), p = *run.wav_path, s = run.session,
       job = in.job] { return save_recording(app, *recorded, p, s, job); }), *run.wav_path);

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
  if (path == CapturePath::Windows && !stopped.rolling) cancel_rolling(app);

  const auto decode_started = Clock::now();
  std::expected<std::string, std::string> transcript;
  if (stopped.rolling) {
    timings.path = plan && plan->c_session ? "C" : (path == CapturePath::Windows ? "windows" : "pieces");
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
  timings.stop_wait = decode_ended - in.stop_instant;

  if (!in.job->begin_decode()) {
    VIRETH_DEBUG(kLogTarget, "Quit during the decode: the exit keeps this recording");
    run.end();
    return;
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
    run.end();
    return;
  }

  if (!transcript) {
    VIRETH_ERROR(kLogTarget, "Transcription failed: {}", transcript.error());
    report_transcription_failure(app, transcript.error(), loaded_engine_backend(*app.transcription));
    log_dictation_timings(timings, false);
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
    run.end();
    return;
  }

  std::string engine_text = std::move(*transcript);
  if (auto scripted = learn::take_scripted_transcript()) engine_text = std::move(*scripted);
  VIRETH_DEBUG(kLogTarget, "Transcription completed in {}: {} chars, {} words", ms_text(timings.decode),
               text::to_scalars(engine_text).size(), word_count(engine_text));
  const auto text_started = Clock::now();
  if (text::is_blank(engine_text)) {
    const auto [saved, quiet] = run.wav.await();
    if (quiet) {
      VIRETH_DEBUG(kLogTarget, "Transcription is empty and the recording is quiet; nothing pasted, no history entry saved");
      std::error_code ec;
      if (run.wav_path && !std::filesystem::remove(*run.wav_path, ec) && ec)
        VIRETH_WARN(kLogTarget, "Failed to remove WAV of an empty session {}: {}", run.wav_name, ec.message());
      delete_recovery_wav(recovery, run.session);
      run.finish();
      record_measured_speed(app, run.speeds);
      app.overlay_notice("nothing_heard");
      run.idle();
      run.end();
      return;
    }
  }

  // A spoken command that did what was said keeps no recording: neither its WAV nor a History
  // row. One that did nothing keeps the words and the recording in History, not pasted: only the
  // user lets go of what they said.
  const auto after_command = [&](CommandRun ran) {
    const auto [saved, quiet] = run.wav.await();
    if (ran == CommandRun::DidNothing) {
      VIRETH_DEBUG(kLogTarget, "The spoken command did nothing; keeping its words in History");
      DictationFields fields;
      fields.file_name = run.wav_name;
      fields.transcription_text = engine_text;
      fields.final_text = engine_text;
      fields.duration_ms = run.duration_ms;
      fields.processing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.started).count();
      (void)keep_dictation(app, fields, saved, run.wav.failure(), true, run.session);
    } else {
      discard_command_recording(*app.history, run.wav_path, run.session);
    }
    record_measured_speed(app, run.speeds);
    run.finish();
  };
  // A dictation of the command binding is a spoken command, run with what the pre-read found.
  if (in.command && !in.first_run_try && app.run_command_dictation) {
    std::optional<clipboard::PrereadResult> preread;
    if (in.preread) {
      preread = clipboard::join_with_deadline(std::move(*in.preread));
      in.preread.reset();
    }
    after_command(app.run_command_dictation(engine_text, std::move(preread)));
    if (!app.recording->is_recording()) run.idle();
    run.end();
    return;
  }

  // An ordinary dictation that is a spoken command as a whole; dictated text followed by a
  // command addressed to the assistant is pasted first, and the command runs after its save.
  std::string text = engine_text;
  std::optional<FoundCommand> after_paste;
  const bool with_commands = !in.first_run_try && app.run_dictated_command;
  if (with_commands) {
    auto found = find_spoken_commands(engine_text);
    if (found.whole) {
      if (const auto ran = app.run_dictated_command(found.whole->utterance, found.whole->kind, found.whole->routed);
          ran != CommandRun::NotRun) {
        after_command(ran);
        if (!app.recording->is_recording()) run.idle();
        run.end();
        return;
      }
    }
    if (found.dictated) {
      text = std::move(*found.dictated);
      after_paste = std::move(found.after_paste);
    }
  }

  // Inline spoken commands; a "scratch that" that takes back the previous dictation runs first.
  std::size_t lists = 0;
  std::optional<text::InlineOutcome> said;
  if (!in.first_run_try) {
    if (auto inline_outcome = text::apply_inline_commands(text)) {
      lists = inline_outcome->lists;
      const std::size_t edits = inline_outcome->edits.size();
      if (inline_outcome->scratches > 0 || inline_outcome->breaks > 0 || lists > 0 || edits > 0)
        VIRETH_INFO(kLogTarget, "Dictation: {} commands, {} scratched, {} breaks, {} lists said while dictating", edits,
                    inline_outcome->scratches, inline_outcome->breaks, lists);
      if (inline_outcome->scratched_previous && with_commands) {
        const auto scratch = scratch_previous_dictation();
        (void)app.run_dictated_command(scratch.utterance, scratch.kind, scratch.routed);
        reread_caret_context(app, in);
      }
      text = inline_outcome->text;
      said = std::move(inline_outcome);
    }
  }

  // Post-processing.
  const auto settings = app.settings();
  if (in.uses_llm && editor_will_run(app, settings)) {
    if (in.live_text) {
      (void)app.emit("stream-phase-event", events::Payload{{"phase", "working"}, {"kind", "polishing"}});
    } else {
      app.show_overlay("processing");
    }
  }
  const std::string before_editor = text;
  PostProcessStepResult processed = run_post_process_step(app, settings, text);
  if (run.session_changed()) {
    VIRETH_DEBUG(kLogTarget, "Recording closed during AI editing; keeping its transcript in History");
    const auto [saved, quiet] = run.wav.await();
    insert_dictation_history(*app.history, run.wav_name, saved, APP_STOPPING.load() ? "" : before_editor, run.session,
                             run.duration_ms);
    run.finish();
    record_measured_speed(app, run.speeds);
    app.overlay_notice("closed");
    run.idle();
    run.end();
    return;
  }
  // Edit commands said within the dictation act on its text.
  std::string final_text = processed.text;
  std::optional<std::string> html;
  if (said && (!said->edits.empty() || said->instruction) && !text::is_blank(final_text) && app.run_inline_edits) {
    auto edited = app.run_inline_edits(final_text, *said);
    final_text = std::move(edited.text);
    html = std::move(edited.html);
  }

  DictationFields fields;
  fields.file_name = run.wav_name;
  fields.transcription_text = engine_text;
  fields.final_text = final_text;
  fields.post_process_requested = processed.requested;
  fields.post_processed_text = processed.post_processed_text;
  fields.post_process_prompt = processed.prompt_name;
  fields.post_process_prompt_id = processed.prompt_id;
  fields.duration_ms = run.duration_ms;
  fields.processing_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.started).count();
  fields.dictionary_changes = processed.dictionary_changes;
  timings.text_finishing = Clock::now() - text_started;

  // A dictation that is only "new line" or "new paragraph" is its line breaks: white space, yet
  // what the user asked to insert.
  const bool spoken_breaks = said && said->breaks > 0 && final_text.find('\n') != std::string::npos;
  if (text::is_blank(final_text) && !spoken_breaks) {
    log_dictation_timings(timings, false);
    if (!APP_STOPPING.load()) {
      finish_overlay(app);
      run.idle();
    }
    const auto [saved, quiet] = run.wav.await();
    (void)keep_dictation(app, fields, saved, run.wav.failure(), false, run.session);
    run.finish();
    record_measured_speed(app, run.speeds);
    run.end();
    return;
  }

  // Rich text for a list said while dictating, when at least two lines carry a list marker.
  if (lists > 0) {
    std::size_t marked = 0;
    std::size_t from = 0;
    while (from <= final_text.size()) {
      const auto nl = final_text.find('\n', from);
      const auto line = std::string_view(final_text).substr(from, nl == std::string::npos ? std::string::npos : nl - from);
      if (starts_with_list_marker(line)) ++marked;
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
    if (marked >= 2) html = text::markdown_to_html(final_text);
  }

  // From the paste until its History row is written, the dictation counts as being saved.
  app.dictation_save(true, std::nullopt);
  // The paste on the main thread; its outcome comes back over a channel.
  auto outcome = runtime::make_channel<std::optional<std::chrono::nanoseconds>>();
  bool pasted = false;
  const auto paste_sent_at = Clock::now();
  if (app.output && app.main_thread) {
    auto job = std::make_shared<clipboard::PasteJob>();
    job->app = app.output;
    job->text = final_text;
    job->insertion_text = final_text;
    job->html = html;
    job->notice = processed.notice.value_or("");
    if (!in.first_run_try && app.editor) {
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
      job->editor_hint = editor_notice_due(*app.editor, settings, processed.editor_not_set_up, now.count());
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
      job->first_run_try.emplace(*app.output, before_editor, processed.post_processed_text,
                                 edited ? processed.prompt_id : std::nullopt, run.duration_ms.has_value(),
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(run.duration_ms.value_or(0), 0)));
      if (try_ended) try_ended->delivered = true;  // the paste job reports this one
    }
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
        pasted = elapsed->has_value();
        break;
      }
      if (std::get<runtime::RecvError>(got) == runtime::RecvError::closed || quitting()) break;
    }
    timings.main_thread_hop = Clock::duration(hop->load());
  } else {
    VIRETH_ERROR(kLogTarget, "Failed to run paste on main thread: {}", "no main thread");
    finish_overlay(app);
    run.idle();
  }
  log_dictation_timings(timings, pasted);

  const auto [saved, quiet] = run.wav.await();
  std::optional<std::int64_t> entry;
  (void)keep_dictation(app, fields, saved, run.wav.failure(), !pasted, run.session, &entry);
  app.dictation_save(false, entry);
  if (pasted && entry) app.learn_after_paste(final_text, paste_sent_at, *entry);
  run.finish();
  record_measured_speed(app, run.speeds);
  if (after_paste && pasted)
    (void)app.run_dictated_command(after_paste->utterance, after_paste->kind, after_paste->routed);
  run.end();
}

}  // namespace vireth::actions
