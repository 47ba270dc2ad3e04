// The option set of the command line, built on CLI11.
#include "shell/program/cli.h"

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
    "Targets, comma-separated: textedit (a text file in your default editor), textedit-rich (a rich-text file in your "
    "default word processor), chrome (a page in Google Chrome or Chromium), front (the window in front after 5 s; "
    "front@PID asks for that process), or a test word (card, chips, ask60, answers, askpage, convs, convs-headless, "
    "identity, bench, replay, commands, shortcuts, talkstart, readstop, email-text, email-subject, lists-front, "
    "docsreal)";

// The help's headings: what a user starts Vireth with first, then the runs without a window, then
// the switches that evaluate the decode paths. An option of no group is accepted but not listed.
constexpr const char* kRunGroup = "Options";
constexpr const char* kFileGroup = "Transcribing a WAV file (no window)";
constexpr const char* kEvaluationGroup = "Evaluation switches (decode paths, replay, learning self-test)";
constexpr const char* kUnlisted = "";

// The options' fields: the flags go straight into the arguments; valued options go through text
// first, so the count and number rules are ours, not CLI11's. `opt` keeps the options read after
// the parse.
struct Options {
  CliArgs out;
  std::string transcribe_file, model, device_index, learn_selftest, repeat, c_windows, c_repairs, pieces_merge, replay,
      replay_line, replay_throttle, names;
  double abort_test = 0, replay_pace = 0, replay_prior = 0, seg_soft_max = 0, seg_floor_db = 0;
  struct {
    CLI::Option *file = nullptr, *model = nullptr, *device = nullptr, *learn = nullptr, *repeat = nullptr;
    CLI::Option *stream = nullptr, *windows_stored = nullptr, *pieces_stored = nullptr, *pieces = nullptr,
                *windows = nullptr, *c_windows = nullptr, *c_repairs = nullptr, *pieces_merge = nullptr,
                *abort = nullptr;
    CLI::Option *replay = nullptr, *replay_line = nullptr, *replay_pace = nullptr, *replay_throttle = nullptr,
                *replay_prior = nullptr, *replay_no_guard = nullptr;
    CLI::Option *seg_soft = nullptr, *seg_floor = nullptr, *names = nullptr;
  } opt;
};

CLI::Option* flag(CLI::App& app, const char* name, bool& field, const char* help, const char* group) {
  auto* o = app.add_flag(name, field, help);
  o->multi_option_policy(CLI::MultiOptionPolicy::Throw)->group(group);
  return o;
}

template <class Field>
CLI::Option* valued(CLI::App& app, const char* name, Field& field, const char* value_name, const char* help,
                    const char* group) {
  auto* o = app.add_option(name, field, help);
  o->type_name(value_name)->multi_option_policy(CLI::MultiOptionPolicy::Throw)->expected(1);
  o->allow_extra_args(false)->group(group);
  return o;
}

// The options of a launch: how the window and tray start, and the toggles sent to a running
// instance.
void add_run_options(CLI::App& app, Options& o) {
  flag(app, "--start-hidden", o.out.start_hidden, "Start with the main window hidden", kRunGroup);
  flag(app, "--launched-at-login", o.out.launched_at_login, kLaunchedAtLoginHelp, kUnlisted);
  flag(app, "--no-tray", o.out.no_tray, "Disable the system tray icon", kRunGroup);
  flag(app, "--toggle-transcription", o.out.toggle_transcription, "Toggle transcription on/off (sent to running instance)", kRunGroup);
  flag(app, "--toggle-post-process", o.out.toggle_post_process,
       "Toggle transcription on/off (sent to running instance). Since B10 the active mode decides the AI editing, so "
       "this is the same as --toggle-transcription; kept (hidden) for existing scripts", kUnlisted);
  flag(app, "--toggle-command", o.out.toggle_command, "Toggle Command Mode on/off: edit text by voice (sent to running instance)",
       kRunGroup);
  flag(app, "--cancel", o.out.cancel, "Cancel the current operation (sent to running instance)", kRunGroup);
  flag(app, "--debug", o.out.debug, "Enable debug mode with verbose logging", kRunGroup);
}

// The runs without a window: transcribing a WAV file, the device and model lists, the learning
// self-test.
void add_headless_options(CLI::App& app, Options& o) {
  o.opt.file = valued(app, "-f,--transcribe-file", o.transcribe_file, "WAV",
                      "Transcribe this WAV (16 kHz mono) headlessly and exit. Runs the same batch transcription path as "
                      "the app — no mic, no VAD, no download (the model must already be installed)", kFileGroup);
  o.opt.model = valued(app, "--model", o.model, "MODEL", "Model id to load for --transcribe-file (default: the selected model)",
                       kFileGroup);
  o.opt.model->check(kText);
  o.opt.device = valued(app, "--device-index", o.device_index, "N", kDeviceIndexHelp, kFileGroup);
  o.opt.device->check(kCount);
  flag(app, "--list-devices", o.out.list_devices, kListDevicesHelp, kFileGroup);
  o.opt.learn = valued(app, "--learn-selftest", o.learn_selftest, "TARGETS", kLearnSelftestHelp, kEvaluationGroup);
  o.opt.learn->check(kText);
  flag(app, "--list-models", o.out.list_models,
       "List the available models (with ids) and exit. Pass an id to --model. Honors --json for machine-readable output",
       kFileGroup);
  o.opt.repeat = valued(app, "--repeat", o.repeat, "N", "Repeat the transcription N times (best_ms reports the fastest run)",
                        kFileGroup);
  o.opt.repeat->check(kCount);
  flag(app, "--json", o.out.json, "Emit --transcribe-file results as JSON", kFileGroup);
}

// The switches that send --transcribe-file through one of the app's decode paths, and the
// repairs those paths make.
void add_decode_path_options(CLI::App& app, Options& o) {
  o.opt.stream = flag(app, "--stream", o.out.stream,
                      "Run --transcribe-file through the live stream path the app uses (start_stream, the router's "
                      "feed, finalize_stream) instead of one batch pass. The WAV is fed in 30 ms frames as fast as the "
                      "channel takes them; rtf is the stream's model-compute real-time factor", kEvaluationGroup);
  o.opt.windows_stored = flag(app, "--windows-stored", o.out.windows_stored,
                              "Run --transcribe-file through the stored-audio W12 path (Retry, recovery and Turn into text "
                              "on a W12 machine): windows of 12 s with context, joined by window_join, whatever the "
                              "machine's measured speed", kEvaluationGroup);
  o.opt.pieces_stored = flag(app, "--pieces-stored", o.out.pieces_stored,
                             "B12: run --transcribe-file through the stored-audio pieces path (Retry, recovery and Turn "
                             "into text on a pieces machine): the recording cut as the pieces path cuts it, at every length",
                             kUnlisted);
  o.opt.pieces = flag(app, "--pieces", o.out.pieces,
                      "Run --transcribe-file through today's live rolling-pieces path: the WAV fed in 30 ms buffers "
                      "through the capture's segmenter cuts, the pieces joined as a pieces session joins them (the "
                      "laptop's path)", kEvaluationGroup);
  o.opt.windows = flag(app, "--windows", o.out.windows,
                       "Run --transcribe-file through the live W12 path: the WAV fed in 30 ms buffers through the "
                       "capture's fixed 2 s cuts, joined by window_join while \"recording\", the last windows at stop",
                       kEvaluationGroup);
  o.opt.c_windows = valued(app, "--c-windows", o.c_windows, "N",
                           "B9 (C): run --transcribe-file through the live path that decodes W12 windows while "
                           "\"recording\" and, at stop, the rest as one piece with 2 s before it, spliced on by the pieces "
                           "stitcher; only the first N windows count as finished at stop (as the machine's wait model "
                           "decides)", kEvaluationGroup);
  o.opt.c_windows->check(kCount);
  o.opt.c_repairs = valued(app, "--c-repairs", o.c_repairs, "M",
                           "With --c-windows (and --repair-endings): only the first M windows got their dropout "
                           "re-decode before the stop (default: all N)", kEvaluationGroup);
  o.opt.c_repairs->check(kCount);
  flag(app, "--c-hook", o.out.c_hook,
       "With --c-windows or --pieces: set the engine's abort hook on the decoding thread as a live session does (it never "
       "fires here), to show the text is the same with it set", kEvaluationGroup);
  o.opt.pieces_merge = valued(app, "--pieces-merge", o.pieces_merge, "K",
                              "B9: with --pieces: decode pushes before index K as today and hold the rest (the tail "
                              "included) for one piece at finish, as a stop that aborts piece K does", kEvaluationGroup);
  o.opt.pieces_merge->check(kCount);
  o.opt.abort = valued(app, "--abort-test", o.abort_test, "SECS",
                       "B9: abort test: decode --transcribe-file cleanly, decode it again and abort that run after SECS "
                       "seconds, then decode once more; prints the three results (the last must equal the first)",
                       kEvaluationGroup);
  flag(app, "--speed-table", o.out.speed_table,
       "time the speed self-test's table (every backend x thread count, ~8 s and ~19.6 s clips) for --model and print "
       "it with the choice; nothing is stored", kEvaluationGroup);
  flag(app, "--end-pad", o.out.end_pad,
       "With --windows or --windows-stored: when the last word has no sentence ending, decode the last 6 s again with 2 s "
       "of digital silence after them and copy only that word's ending, as the app does where its measured speed makes "
       "that decode cost at most ~0.1 s", kEvaluationGroup);
  flag(app, "--repair-endings", o.out.repair_endings,
       "With --windows, --windows-stored or --pieces: repair punctuation dropout (a window or piece decode with 25+ words "
       "and no sentence ending is decoded again 3 s earlier and only its endings, and the capital after them, are "
       "copied), as the app does where its measured speed affords it. Pieces: only those decoded before stop",
       kEvaluationGroup);
}

// The real-time replay through a live path, paced as a slower machine.
void add_replay_options(CLI::App& app, Options& o) {
  o.opt.replay = valued(app, "--replay", o.replay, "PATH",
                        "B12 (evaluation): replay --transcribe-file through the live path in real time (\"pieces\", "
                        "\"c\" or \"w12\") with the flat-wait guard on, each decode paced to --replay-line times "
                        "--replay-pace, and print the wait after stop as JSON", kEvaluationGroup);
  o.opt.replay->check(kText);
  o.opt.replay_line = valued(app, "--replay-line", o.replay_line, "SHORT,LONG",
                             "With --replay: the paced machine's cost line, seconds for the ~8 s and ~19.6 s self-test "
                             "clips (\"SHORT,LONG\"); also the guard's normal line", kEvaluationGroup);
  o.opt.replay_line->check(kText);
  o.opt.replay_pace = valued(app, "--replay-pace", o.replay_pace, "X", "With --replay: decodes take this many times the line (default 1)",
                             kEvaluationGroup);
  o.opt.replay_throttle = valued(app, "--replay-throttle", o.replay_throttle, "SECS,X",
                                 "With --replay: from this many seconds of audio on, decodes take this many times the "
                                 "line instead (a machine heating up): \"SECS,X\"", kEvaluationGroup);
  o.opt.replay_throttle->check(kText);
  o.opt.replay_prior = valued(app, "--replay-prior", o.replay_prior, "X", "With --replay: the guard's live-speed start (default the pace)",
                              kEvaluationGroup);
  o.opt.replay_no_guard =
      flag(app, "--replay-no-guard", o.out.replay_no_guard, "With --replay: no guard (the B11 behaviour), for before and after",
           kUnlisted);
}

// The segmenter experiments and the name re-check of an evaluation run.
void add_segmenter_and_name_options(CLI::App& app, Options& o) {
  o.opt.seg_soft = valued(app, "--seg-soft-max", o.seg_soft_max, "SEG_SOFT_MAX",
                          "B5 experiment, with --pieces: the segmenter's soft maximum in seconds (from it on, a quiet "
                          "boundary seals a piece; the app uses 8)", kUnlisted);
  o.opt.seg_floor = valued(app, "--seg-floor-db", o.seg_floor_db, "SEG_FLOOR_DB",
                           "B5 experiment, with --pieces: also seal at a boundary within this many dB of the piece's "
                           "noise floor (off in the app)", kUnlisted);
  o.opt.names = valued(app, "--names", o.names, "FILE",
                       "Evaluation: the name re-check's list for this run (one name per line), instead of the dictionary's",
                       kEvaluationGroup);
  flag(app, "--no-name-check", o.out.no_name_check, "Evaluation: the name re-check off for this run", kUnlisted);
       
}

// Conflicts hold both ways; requirements one way.
void relate_options(Options& o) {
  const auto& opt = o.opt;
  opt.windows_stored->excludes(opt.stream)->excludes(opt.pieces);
  opt.pieces_stored->excludes(opt.stream)->excludes(opt.pieces)->excludes(opt.windows_stored);
  opt.pieces->excludes(opt.stream)->excludes(opt.windows_stored);
  opt.windows->excludes(opt.stream)->excludes(opt.windows_stored)->excludes(opt.pieces);
  opt.c_windows->excludes(opt.stream)->excludes(opt.windows_stored)->excludes(opt.pieces)->excludes(opt.windows);
  opt.c_repairs->needs(opt.c_windows);
  opt.pieces_merge->needs(opt.pieces);
  for (auto* r : {opt.replay_line, opt.replay_pace, opt.replay_throttle, opt.replay_prior, opt.replay_no_guard})
    r->needs(opt.replay);
}

// The arguments, with the valued options that were given.
CliArgs given_arguments(Options& o) {
  const auto& opt = o.opt;
  CliArgs& out = o.out;
  const auto given = [](const CLI::Option* option) { return option->count() > 0; };
  if (given(opt.file)) out.transcribe_file = o.transcribe_file;
  if (given(opt.model)) out.model = o.model;
  if (given(opt.device)) out.device_index = parse_count(o.device_index);
  if (given(opt.learn)) out.learn_selftest = o.learn_selftest;
  if (given(opt.repeat)) out.repeat = parse_count(o.repeat);
  if (given(opt.c_windows)) out.c_windows = parse_count(o.c_windows);
  if (given(opt.c_repairs)) out.c_repairs = parse_count(o.c_repairs);
  if (given(opt.pieces_merge)) out.pieces_merge = parse_count(o.pieces_merge);
  if (given(opt.abort)) out.abort_test = o.abort_test;
  if (given(opt.replay)) out.replay = o.replay;
  if (given(opt.replay_line)) out.replay_line = o.replay_line;
  if (given(opt.replay_pace)) out.replay_pace = o.replay_pace;
  if (given(opt.replay_throttle)) out.replay_throttle = o.replay_throttle;
  if (given(opt.replay_prior)) out.replay_prior = o.replay_prior;
  if (given(opt.seg_soft)) out.seg_soft_max = o.seg_soft_max;
  if (given(opt.seg_floor)) out.seg_floor_db = o.seg_floor_db;
  if (given(opt.names)) out.names = o.names;
  return out;
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  CLI::App app(kAboutText, kCommandName);
  app.set_help_flag("-h,--help", "Print this help message and exit");
  app.set_version_flag("--version", std::string(kCommandName) + " " + VIRETH_VERSION, "Print the version and exit");
  app.allow_extras(false);

  Options o;
  add_run_options(app, o);
  add_headless_options(app, o);
  add_decode_path_options(app, o);
  add_replay_options(app, o);
  add_segmenter_and_name_options(app, o);
  relate_options(o);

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
  return given_arguments(o);
}

}  // namespace vireth::cli
