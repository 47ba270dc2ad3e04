// The command line as the entry builds it: deep-link launches, the option rules, value
// conversion, hidden options, help, and the learn self-test targets from the environment.
#include <gtest/gtest.h>

#include "shell/program/entry.h"


namespace vireth::entry {
namespace {

using cli::CliArgs;
using cli::ParseExit;

std::vector<std::string> argv_of(const std::vector<const char*>& rest) {
  std::vector<std::string> args{"vireth"};
  args.insert(args.end(), rest.begin(), rest.end());
  return args;
}

cli::ParseOutcome parse(const std::vector<const char*>& rest, const char* env = nullptr) {
  return command_line_record(argv_of(rest), env);
}

int status_of(const cli::ParseOutcome& o) { return std::holds_alternative<ParseExit>(o) ? std::get<ParseExit>(o).status : -1; }

TEST(DeepLink, FirstSevenBytesWithAsciiCaseFolded) {
  struct Case {
    std::vector<std::string> args;
    bool deep;
  };
  const std::vector<Case> cases = {
      {{"vireth", "VIRETH:open"}, true},  {{"vireth", "Vireth:"}, true},     {{"vireth", "vireth://x"}, true},
      {{"vireth", "vireth"}, false},      {{"vireth", "vireth:x", "y"}, false}, {{"vireth"}, false},
      {{"vireth", "--start-hidden"}, false}, {{"vireth", "v\xC3\x8Dreth:"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_deep_link_launch(c.args), c.deep) << c.args.back();
}

TEST(CommandLine, DeepLinkSkipsTheParserAndOtherLaunchesParse) {
  // A deep link yields the empty record; a stray argument after it, or a bare word, is rejected.
  EXPECT_EQ(std::get<CliArgs>(parse({"VIRETH:something"})), CliArgs{});
  EXPECT_EQ(std::get<CliArgs>(parse({})), CliArgs{});
  EXPECT_EQ(status_of(parse({"vireth:x", "second"})), 2);
  EXPECT_EQ(status_of(parse({"vireth"})), 2);
  EXPECT_TRUE(std::get<CliArgs>(parse({"--start-hidden"})).start_hidden);
}

TEST(CommandLine, OptionRules) {
  struct Case {
    std::vector<const char*> args;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {{"-f", "a.wav", "--transcribe-file", "a.wav"}, false},
      {{"-f", "a.wav", "-f", "b.wav"}, false},
      {{"--json", "--json"}, false},
      {{"--windows", "--pieces"}, false},
      {{"--pieces", "--windows"}, false},
      {{"--stream", "--windows-stored"}, false},  // declared on windows_stored, holds both ways
      {{"--c-windows", "2", "--windows"}, false},
      {{"--pieces-stored", "--windows"}, true},   // no rule between them
      {{"--pieces-stored", "--c-windows", "3"}, true},
      {{"--c-repairs", "2"}, false},
      {{"--c-repairs", "2", "--c-windows", "3"}, true},
      {{"--pieces-merge", "4"}, false},
      {{"--pieces-merge", "4", "--pieces"}, true},
      {{"--replay-line", "1,2"}, false},
      {{"--replay-pace", "2"}, false},
      {{"--replay-throttle", "1,2"}, false},
      {{"--replay-prior", "1"}, false},
      {{"--replay-no-guard"}, false},
      {{"--replay", "w12", "--replay-no-guard", "--replay-line=1,2"}, true},
      {{"--seg-floor-db", "3"}, true},  // hidden options are accepted like listed ones
      {{"--launched-at-login", "--toggle-post-process", "--speed-table", "--no-name-check"}, true},
      {{"--device-index"}, false},
      {{"--device-index", "-1"}, false},
      {{"--device-index", "3.0"}, false},
      {{"--device-index", "0x10"}, false},
      {{"--device-index", ""}, false},
      {{"--repeat", "18446744073709551616"}, false},
      {{"--abort-test", "soon"}, false},
      {{"--model", "\xFF"}, false},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.args);
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(std::holds_alternative<CliArgs>(got), c.accepted) << joined;
    if (!c.accepted) {
      EXPECT_EQ(status_of(got), 2) << joined;
    }
  }
}

TEST(CommandLine, ValuesConvertAsWritten) {
  const auto r = std::get<CliArgs>(parse({"--device-index", "+3", "--repeat=0", "-f", "x.wav", "--abort-test", "2.5e1",
                                          "--replay", "c", "--replay-line", "1,2", "--names", "n.txt", "--model", "m"}));
  EXPECT_EQ(r.device_index, 3u);
  EXPECT_EQ(r.repeat, 0u);
  EXPECT_EQ(r.transcribe_file, "x.wav");
  EXPECT_EQ(r.abort_test, 25.0);
  EXPECT_EQ(r.replay, "c");
  EXPECT_EQ(r.replay_line, "1,2");
  EXPECT_EQ(r.names, "n.txt");
  EXPECT_EQ(r.model, "m");
  EXPECT_FALSE(r.c_windows);
  EXPECT_FALSE(r.replay_pace);
  EXPECT_EQ(std::get<CliArgs>(parse({"--transcribe-file", "x.wav"})).transcribe_file, "x.wav");
}

TEST(CommandLine, HelpListsTheShownOptionsOnly) {
  const auto help = std::get<ParseExit>(parse({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.to_stdout);
  EXPECT_NE(help.text.find("Vireth - Speech to Text"), std::string::npos);
  for (const char* shown : {"--start-hidden", "--no-tray", "--transcribe-file", "WAV", "--replay-line", "SHORT,LONG", "--names",
                            "--version"})
    EXPECT_NE(help.text.find(shown), std::string::npos) << shown;
  for (const char* hidden : {"--launched-at-login", "--toggle-post-process", "--pieces-stored",
                             "--replay-no-guard", "--seg-soft-max", "--seg-floor-db", "--no-name-check"})
    EXPECT_EQ(help.text.find(hidden), std::string::npos) << hidden;
  EXPECT_EQ(std::get<ParseExit>(parse({"-h"})).status, 0);
}

// The help is for the user first: starting Vireth and the requests to a running one under
// "Options", then transcribing a file, and the evaluation switches last under their own heading.
TEST(CommandLine, HelpGroupsTheUsersOptionsFirstAndTheEvaluationSwitchesLast) {
  const auto text = std::get<ParseExit>(parse({"--help"})).text;
  const auto at = [&](std::string_view what) {
    const auto found = text.find(what);
    EXPECT_NE(found, std::string::npos) << what << "\n" << text;
    return found;
  };
  // A listed option is found by its name at the start of its help line.
  const auto option = [&](std::string_view name) { return at("\n  " + std::string(name) + " "); };
  const auto run = at("\nOptions:\n");
  const auto file = at("\nTranscribing a WAV file (no window):\n");
  const auto evaluation = at("\nEvaluation switches (decode paths, replay, learning self-test):\n");
  EXPECT_LT(run, file);
  EXPECT_LT(file, evaluation);
  for (const char* name : {"-h,--help", "--version", "--start-hidden", "--no-tray", "--toggle-transcription", "--toggle-command",
                           "--cancel", "--debug"}) {
    const auto where = option(name);
    EXPECT_TRUE(where > run && where < file) << name;
  }
  for (const char* name : {"-f,--transcribe-file", "--model", "--device-index", "--list-devices", "--list-models", "--repeat",
                           "--json"}) {
    const auto where = option(name);
    EXPECT_TRUE(where > file && where < evaluation) << name;
  }
  for (const char* name : {"--learn-selftest", "--stream", "--windows-stored", "--pieces", "--windows", "--c-windows",
                           "--c-repairs", "--c-hook", "--pieces-merge", "--abort-test", "--speed-table", "--end-pad", "--repair-endings",
                           "--replay", "--replay-line", "--replay-pace", "--replay-throttle", "--replay-prior", "--names"})
    EXPECT_GT(option(name), evaluation) << name;
}

// A Linux user asks for the version: it goes to standard output and the exit status is 0.
TEST(CommandLine, VersionIsPrintedWithStatusZero) {
  const auto version = std::get<ParseExit>(parse({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.to_stdout);
  EXPECT_EQ(version.text, std::string("vireth ") + VIRETH_VERSION + "\n");
  EXPECT_EQ(std::get<ParseExit>(parse({"-V"})).status, 2);  // no short form
}

TEST(LearnSelftest, EnvironmentFillsOnlyAnAbsentValue) {
  struct Case {
    std::vector<const char*> args;
    const char* env;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, nullptr, std::nullopt},
      {{}, "   ", std::nullopt},
      {{}, "\xC2\xA0\t\n", std::nullopt},  // no-break space and other Unicode white space
      {{}, "\xFF", std::nullopt},
      {{}, " textedit ", " textedit "},
      {{"--learn-selftest", "front"}, "textedit", "front"},
      {{"vireth:open"}, "card", "card"},  // a deep-link launch still reads the variable
  };
  for (const auto& c : cases) EXPECT_EQ(std::get<CliArgs>(parse(c.args, c.env)).learn_selftest, c.expected) << (c.env ? c.env : "-");
}

TEST(LearnSelftest, ApplicationSelftestsRunWindowed) {
  struct Case {
    const char* targets;
    bool app_selftest;
  };
  for (const auto& c : std::vector<Case>{{"textedit,safari", false}, {" card , notes", true}, {"Card", false},
                                         {"commands-basic", true}, {"docsrealx", true}, {"", false}, {",", false},
                                         {"convs-headless", true}, {"talk-ai", false},
                                         {"\xE2\x80\x83" "bench" "\xC2\xA0", true}, {"textedit,chrome", false}}) {
    EXPECT_EQ(names_app_selftest(c.targets), c.app_selftest) << c.targets;
    CliArgs args;
    args.learn_selftest = c.targets;
    EXPECT_EQ(is_headless(args), !c.app_selftest) << c.targets;
  }
  CliArgs listing;
  listing.list_models = true;
  EXPECT_TRUE(is_headless(listing));
  EXPECT_FALSE(is_headless(CliArgs{}));
}

}  // namespace
}  // namespace vireth::entry
