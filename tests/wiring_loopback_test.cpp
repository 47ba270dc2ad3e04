// The wiring of the real program: started on the simulated platform, the program reports every
// service record its start-up filled, field by field, and no slot is left empty but those named
// below with the reason they are.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_program.h"
#include "x11_session.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LoopbackProgram;

struct WiringReport {
  struct Record {
    std::size_t fields = 0;
    std::size_t listed = 0;
    std::vector<std::string> named;
  };
  std::map<std::string, Record> records;
  std::set<std::string> empty;
  std::vector<std::string> missing;
  bool ended = false;
};

WiringReport read_report(testing::Vireth& vireth) {
  WiringReport report;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!report.ended && std::chrono::steady_clock::now() < deadline) {
    const auto line = vireth.line(1s);
    if (!line || !line->starts_with("wiring ")) continue;
    std::istringstream words(line->substr(7));
    std::string kind, name;
    words >> kind >> name;
    if (kind == "record") words >> report.records[name].fields >> report.records[name].listed;
    if (kind == "named") report.records[name.substr(0, name.rfind('.'))].named.push_back(name.substr(name.rfind('.') + 1));
    if (kind == "empty") report.empty.insert(name);
    if (kind == "missing") report.missing.push_back(name);
    if (kind == "end") report.ended = true;
  }
  return report;
}

// The slots start-up leaves empty on purpose, each with its reason. A slot named here that the
// program fills fails the test as well: the table says what the program does, no more.
const std::map<std::string, std::string> kEmptyOnPurpose = {
    {"AskServices.unix_seconds", "empty: the system's clock"},
    {"AskServices.local_offset_minutes", "empty: the system's offset from UTC"},
    {"QuitServices.before_recording", "only while a recording is open at the quit"},
    {"QuitServices.recording", "only while a recording is open at the quit"},
    {"ReadAloudServices.clock", "none: the steady clock"},
    {"ScreenServices.spawn_blocking", "empty: a screen read runs on a thread of its own"},
    {"WriteServices.american_by_locale", "none: worked out once from the platform's locale"},
};

// The records the report covers. Those made for one request on a worker thread are not among
// them (they stand only while it runs): ScratchServices (from RunnerServices, in runner.cpp),
// the card's PasteServices (in command_surface.cpp's compose_into_mail), the Write command's
// PasteServices (from WriteServices), ComposeServices and PushbackServices (in the Ask model
// stages); nor StartServices, which no part of the program fills.
const std::set<std::string> kRecords = {
    "AiCommandServices", "AiCommandServices.edit", "AiEditServices", "AskServices", "AskServices.stages",
    "AskServices.stages.kind_tests", "BusyOverlayHooks", "CommandServices", "CoordinatorServices", "DesktopCommandParts",
    "HistoryServices", "LearnSessionServices", "PasteServices", "QuitServices", "ReadAloudOverlayHooks",
    "ReadAloudServices", "RunnerServices", "RunnerServices.ai", "ScreenServices", "StoredRecordingServices",
    "UndoServices", "UpdateServices", "WarmUpServices", "WriteServices", "WriteServices.card",
};

TEST(Wiring, StartUpLeavesNoServiceSlotOfTheWiringRecordsEmpty) {
  testing::X11Session session;
  VIRETH_REQUIRE_X11_SESSION(session);
  LoopbackProgram program(fs::path(::testing::TempDir()) / "wiring");
  setenv("VIRETH_WIRING_CHECK", "1", 1);
  ASSERT_TRUE(program.start());
  const auto report = read_report(program.vireth);
  ASSERT_TRUE(report.ended) << "the program printed no wiring report";

  std::set<std::string> records;
  for (const auto& [name, r] : report.records) {
    records.insert(name);
    // A field the record gained and its list in the program does not name.
    EXPECT_EQ(r.listed, r.fields) << name << ": its list names " << r.listed << " of its " << r.fields << " fields";
    EXPECT_EQ(std::set<std::string>(r.named.begin(), r.named.end()).size(), r.named.size()) << name << " names a field twice";
  }
  EXPECT_EQ(records, kRecords);
  EXPECT_EQ(report.missing, std::vector<std::string>{});

  std::vector<std::string> unexpected, filled_after_all;
  for (const auto& slot : report.empty)
    if (!kEmptyOnPurpose.contains(slot)) unexpected.push_back(slot);
  for (const auto& [slot, reason] : kEmptyOnPurpose)
    if (!report.empty.contains(slot)) filled_after_all.push_back(slot + " (" + reason + ")");
  EXPECT_EQ(unexpected, std::vector<std::string>{}) << "slots start-up left empty";
  EXPECT_EQ(filled_after_all, std::vector<std::string>{}) << "named as empty on purpose, yet filled";
  program.vireth.stop();
}

}  // namespace
}  // namespace vireth
