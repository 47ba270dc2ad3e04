// The option set of the command line, built on CLI11.
#include "shell/lib/cli.h"

#include "text/utf8_chars.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <functional>

namespace vireth::cli {
namespace {

// Decimal digits with at most one leading plus sign, fitting 64 bits unsigned.
std::optional<std::uint64_t> parse_count(const std::string& text) {
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

const CLI::Validator kCount(
    [](std::string& value) { return parse_count(value) ? std::string() : std::string("not an unsigned decimal count"); },
    "", "count");
const CLI::Validator kText([](std::string& value) { return text::is_valid_utf8(value) ? std::string() : std::string("not valid UTF-8"); },
                           "", "text");

// The texts told in words: the login-item flag, the device index and list, the learn self-test.
constexpr const char* kLaunchedAtLoginHelp =
    "Set only by the login item that Vireth registers with this very option, to mark a launch as automatic "
    "and never started by the user; not meant to be typed, and hidden from this help";
constexpr const char* kDeviceIndexHelp =
    "Hard-select the compute device for --transcribe-file by its registry index (see --list-devices). "
    "Without it the saved accelerator setting decides. Applies only to models of Vireth's own speech engine "
    "(the whisper family)";
constexpr const char* kListDevicesHelp = "List the compute devices of Vireth's own speech engine, with their indices, and exit";
constexpr const char* kLearnSelftestHelp =
    "Evaluation (2026-10-12): items 1-4 checked in real apps, numbers only (the learning self-test runner). "
    "Targets, e.g. notepad,chrome,edge,docs on Windows, textedit,chrome,safari on macOS, or front";

// The help's headings: what a user starts Vireth with first, then the runs without a window, then
// the switches that evaluate the decode paths. An option of no group is accepted but not listed.
constexpr const char* kRunGroup = "Options";
constexpr const char* kFileGroup = "Transcribing a WAV file (no window)";
constexpr const char* kEvaluationGroup = "Evaluation switches (decode paths, replay, learning self-test)";
constexpr const char* kUnlisted = "";

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  CLI::App app(kAboutText, kCommandName);
  app.set_help_flag("-h,--help", "Print this help message and exit");
  app.set_version_flag("--version", std::string(kCommandName) + " " + VIRETH_VERSION, "Print the version and exit");
  app.allow_extras(false);

  CliArgs out;
  // Valued options go through text first, so the count and number rules are ours, not CLI11's.
  std::string transcribe_file, model, device_index, learn_selftest, repeat, c_windows, c_repairs, pieces_merge, replay,
      replay_line, replay_throttle, names;
  double abort_test = 0, replay_pace = 0, replay_prior = 0, seg_soft_max = 0, seg_floor_db = 0;

  const auto flag = [&](const char* name, bool& field, const char* help, const char* group) {
    auto* o = app.add_flag(name, field, help);
    o->multi_option_policy(CLI::MultiOptionPolicy::Throw)->group(group);
    return o;
  };
  const auto valued = [&](const char* name, auto& field, const char* value_name, const char* help, const char* group) {
    auto* o = app.add_option(name, field, help);
    o->type_name(value_name)->multi_option_policy(CLI::MultiOptionPolicy::Throw)->expected(1);
    o->allow_extra_args(false)->group(group);
    return o;
  };

  flag("--start-hidden", out.start_hidden, "Start with the main window hidden", kRunGroup);
  flag("--launched-at-login", out.launched_at_login, kLaunchedAtLoginHelp, kUnlisted);
  flag("--no-tray", out.no_tray, "Disable the system tray icon", kRunGroup);
  flag("--toggle-transcription", out.toggle_transcription, "Toggle transcription on/off (sent to running instance)", kRunGroup);
  flag("--toggle-post-process", out.toggle_post_process,
       "Toggle transcription on/off (sent to running instance). Since B10 the active mode decides the AI editing, so "
       "this is the same as --toggle-transcription; kept (hidden) for existing scripts", kUnlisted);
  flag("--toggle-command", out.toggle_command, "Toggle Command Mode on/off: edit text by voice (sent to running instance)",
       kRunGroup);
  flag("--cancel", out.cancel, "Cancel the current operation (sent to running instance)", kRunGroup);
  flag("--debug", out.debug, "Enable debug mode with verbose logging", kRunGroup);
  auto* o_file = valued("-f,--transcribe-file", transcribe_file, "WAV",
                        "Transcribe this WAV (16 kHz mono) headlessly and exit. Runs the same batch transcription path as "
                        "the app — no mic, no VAD, no download (the model must already be installed)", kFileGroup);
  auto* o_model = valued("--model", model, "MODEL", "Model id to load for --transcribe-file (default: the selected model)",
                         kFileGroup);
  o_model->check(kText);
  auto* o_device = valued("--device-index", device_index, "N", kDeviceIndexHelp, kFileGroup);
  o_device->check(kCount);
  flag("--list-devices", out.list_devices, kListDevicesHelp, kFileGroup);
  auto* o_learn = valued("--learn-selftest", learn_selftest, "TARGETS", kLearnSelftestHelp, kEvaluationGroup);
  o_learn->check(kText);
  flag("--list-models", out.list_models,
       "List the available models (with ids) and exit. Pass an id to --model. Honors --json for machine-readable output",
       kFileGroup);
  auto* o_repeat = valued("--repeat", repeat, "N", "Repeat the transcription N times (best_ms reports the fastest run)",
                          kFileGroup);
  o_repeat->check(kCount);
  flag("--json", out.json, "Emit --transcribe-file results as JSON", kFileGroup);
  auto* o_stream = flag("--stream", out.stream,
                        "Run --transcribe-file through the live stream path the app uses (start_stream, the router's "
                        "feed, finalize_stream) instead of one batch pass. The WAV is fed in 30 ms frames as fast as the "
                        "channel takes them; rtf is the stream's model-compute real-time factor", kEvaluationGroup);
  auto* o_windows_stored = flag("--windows-stored", out.windows_stored,
                                "Run --transcribe-file through the stored-audio W12 path (Retry, recovery and Turn into text "
                                "on a W12 machine): windows of 12 s with context, joined by window_join, whatever the "
                                "machine's measured speed", kEvaluationGroup);
  auto* o_pieces_stored = flag("--pieces-stored", out.pieces_stored,
                               "B12: run --transcribe-file through the stored-audio pieces path (Retry, recovery and Turn "
                               "into text on a pieces machine): the recording cut as the pieces path cuts it, at every length",
                               kUnlisted);
  auto* o_pieces = flag("--pieces", out.pieces,
                        "Run --transcribe-file through today's live rolling-pieces path: the WAV fed in 30 ms buffers "
                        "through the capture's segmenter cuts, the pieces joined as a pieces session joins them (the "
                        "laptop's path)", kEvaluationGroup);
  auto* o_windows = flag("--windows", out.windows,
                         "Run --transcribe-file through the live W12 path: the WAV fed in 30 ms buffers through the "
                         "capture's fixed 2 s cuts, joined by window_join while \"recording\", the last windows at stop",
                         kEvaluationGroup);
  auto* o_c_windows = valued("--c-windows", c_windows, "N",
                             "B9 (C): run --transcribe-file through the live path that decodes W12 windows while "
                             "\"recording\" and, at stop, the rest as one piece with 2 s before it, spliced on by the pieces "
                             "stitcher; only the first N windows count as finished at stop (as the machine's wait model "
                             "decides)", kEvaluationGroup);
  o_c_windows->check(kCount);
  auto* o_c_repairs = valued("--c-repairs", c_repairs, "M",
                             "With --c-windows (and --repair-endings): only the first M windows got their dropout "
                             "re-decode before the stop (default: all N)", kEvaluationGroup);
  o_c_repairs->check(kCount);
  flag("--c-hook", out.c_hook,
       "With --c-windows or --pieces: set the engine's abort hook on the decoding thread as a live session does (it never "
       "fires here), to show the text is the same with it set", kEvaluationGroup);
  auto* o_pieces_merge = valued("--pieces-merge", pieces_merge, "K",
                                "B9: with --pieces: decode pushes before index K as today and hold the rest (the tail "
                                "included) for one piece at finish, as a stop that aborts piece K does", kEvaluationGroup);
  o_pieces_merge->check(kCount);
  auto* o_abort = valued("--abort-test", abort_test, "SECS",
                         "B9: abort test: decode --transcribe-file cleanly, decode it again and abort that run after SECS "
                         "seconds, then decode once more; prints the three results (the last must equal the first)",
                         kEvaluationGroup);
  flag("--speed-table", out.speed_table,
       "B9: time the speed self-test's table (every backend x thread count, ~8 s and ~19.6 s clips) for --model and print "
       "it with the choice; nothing is stored", kUnlisted);
  flag("--end-pad", out.end_pad,
       "With --windows or --windows-stored: when the last word has no sentence ending, decode the last 6 s again with 2 s "
       "of digital silence after them and copy only that word's ending, as the app does where its measured speed makes "
       "that decode cost at most ~0.1 s", kEvaluationGroup);
  flag("--repair-endings", out.repair_endings,
       "With --windows, --windows-stored or --pieces: repair punctuation dropout (a window or piece decode with 25+ words "
       "and no sentence ending is decoded again 3 s earlier and only its endings, and the capital after them, are "
       "copied), as the app does where its measured speed affords it. Pieces: only those decoded before stop",
       kEvaluationGroup);
  auto* o_replay = valued("--replay", replay, "PATH",
                          "B12 (evaluation): replay --transcribe-file through the live path in real time (\"pieces\", "
                          "\"c\" or \"w12\") with the flat-wait guard on, each decode paced to --replay-line times "
                          "--replay-pace, and print the wait after stop as JSON", kEvaluationGroup);
  o_replay->check(kText);
  auto* o_replay_line = valued("--replay-line", replay_line, "SHORT,LONG",
                               "With --replay: the paced machine's cost line, seconds for the ~8 s and ~19.6 s self-test "
                               "clips (\"SHORT,LONG\"); also the guard's normal line", kEvaluationGroup);
  o_replay_line->check(kText);
  auto* o_replay_pace = valued("--replay-pace", replay_pace, "X", "With --replay: decodes take this many times the line (default 1)",
                               kEvaluationGroup);
  auto* o_replay_throttle = valued("--replay-throttle", replay_throttle, "SECS,X",
                                   "With --replay: from this many seconds of audio on, decodes take this many times the "
                                   "line instead (a machine heating up): \"SECS,X\"", kEvaluationGroup);
  o_replay_throttle->check(kText);
  auto* o_replay_prior = valued("--replay-prior", replay_prior, "X", "With --replay: the guard's live-speed start (default the pace)",
                                kEvaluationGroup);
  auto* o_replay_no_guard =
      flag("--replay-no-guard", out.replay_no_guard, "With --replay: no guard (the B11 behaviour), for before and after",
           kUnlisted);
  auto* o_seg_soft = valued("--seg-soft-max", seg_soft_max, "SEG_SOFT_MAX",
                            "B5 experiment, with --pieces: the segmenter's soft maximum in seconds (from it on, a quiet "
                            "boundary seals a piece; the app uses 8)", kUnlisted);
  auto* o_seg_floor = valued("--seg-floor-db", seg_floor_db, "SEG_FLOOR_DB",
                             "B5 experiment, with --pieces: also seal at a boundary within this many dB of the piece's "
                             "noise floor (off in the app)", kUnlisted);
  auto* o_names = valued("--names", names, "FILE",
                         "Evaluation: the name re-check's list for this run (one name per line), instead of the dictionary's",
                         kEvaluationGroup);
  flag("--no-name-check", out.no_name_check, "Evaluation: the name re-check off for this run", kUnlisted);

  // Conflicts hold both ways; requirements one way.
  o_windows_stored->excludes(o_stream)->excludes(o_pieces);
  o_pieces_stored->excludes(o_stream)->excludes(o_pieces)->excludes(o_windows_stored);
  o_pieces->excludes(o_stream)->excludes(o_windows_stored);
  o_windows->excludes(o_stream)->excludes(o_windows_stored)->excludes(o_pieces);
  o_c_windows->excludes(o_stream)->excludes(o_windows_stored)->excludes(o_pieces)->excludes(o_windows);
  o_c_repairs->needs(o_c_windows);
  o_pieces_merge->needs(o_pieces);
  for (auto* o : {o_replay_line, o_replay_pace, o_replay_throttle, o_replay_prior, o_replay_no_guard}) o->needs(o_replay);

  std::vector<std::string> rest(args.rbegin(), args.rend());
  if (!rest.empty()) rest.pop_back();  // the program name
  try {
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    return ParseExit{0, app.help(), true};
  } catch (const CLI::CallForVersion& e) {
    return ParseExit{0, std::string(e.what()) + "\n", true};
  } catch (const CLI::ParseError& e) {
    return ParseExit{2, std::string("error: ") + e.what() + "\n" + "Run with --help for more information.\n", false};
  }

  const auto given = [](const CLI::Option* o) { return o->count() > 0; };
  if (given(o_file)) out.transcribe_file = transcribe_file;
  if (given(o_model)) out.model = model;
  if (given(o_device)) out.device_index = parse_count(device_index);
  if (given(o_learn)) out.learn_selftest = learn_selftest;
  if (given(o_repeat)) out.repeat = parse_count(repeat);
  if (given(o_c_windows)) out.c_windows = parse_count(c_windows);
  if (given(o_c_repairs)) out.c_repairs = parse_count(c_repairs);
  if (given(o_pieces_merge)) out.pieces_merge = parse_count(pieces_merge);
  if (given(o_abort)) out.abort_test = abort_test;
  if (given(o_replay)) out.replay = replay;
  if (given(o_replay_line)) out.replay_line = replay_line;
  if (given(o_replay_pace)) out.replay_pace = replay_pace;
  if (given(o_replay_throttle)) out.replay_throttle = replay_throttle;
  if (given(o_replay_prior)) out.replay_prior = replay_prior;
  if (given(o_seg_soft)) out.seg_soft_max = seg_soft_max;
  if (given(o_seg_floor)) out.seg_floor_db = seg_floor_db;
  if (given(o_names)) out.names = names;
  return out;
}

}  // namespace vireth::cli
