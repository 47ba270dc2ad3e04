// Tests of processor name tidying, the machine key and the system version check.
#include <gtest/gtest.h>

#include "core/machine_facts/machine_facts.h"
#include "core/machine_facts/os_version.h"
#include "platform/sim.h"

namespace vireth::machine_facts {
namespace {

TEST(CpuBrand, TidiesMarketingNames) {
  const struct {
    std::string_view raw, tidy;
  } cases[] = {
      {"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "Intel Core i7-9750H"},
      {"AMD Ryzen 9 5900X 12-Core Processor", "AMD Ryzen 9 5900X"},
      {"AMD Ryzen 7 PRO 4750U with Radeon Graphics", "AMD Ryzen 7 PRO 4750U"},
      {"Apple M1 Max", "Apple M1 Max"},
      {"CPU", ""},
      {"Hexa-Core", "Hexa-Core"},
      {"Foo 8 Core", "Foo 8 Core"},
      {"Foo Quad-CORE", "Foo"},
      {"Acme\u00ae Chip\u2122  X1", "Acme Chip X1"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_cpu_brand(c.raw), c.tidy) << c.raw;
}

TEST(MachineKey, JoinsTheFactsAndMarksUnknowns) {
  platform::SimPlatform sim;
  sim.state().cpu_brand = "Intel(R) Xeon(R)";
  sim.state().physical_cores = 10;
  sim.state().online_processors = 20;
  sim.state().memory_bytes = 1024;
  ComputerFacts facts(sim.platform().machine(), "0.1.0");
  EXPECT_EQ(facts.machine_key(), "0.1.0 linux-x86_64 cpu Intel(R) Xeon(R) cores 10/20 mem 1024");
  EXPECT_EQ(facts.editor_speed_key("gemma4:e2b-it-qat"),
            "0.1.0 linux-x86_64 cpu Intel(R) Xeon(R) cores 10/20 mem 1024 model gemma4:e2b-it-qat");
  sim.state().memory_bytes = 2048;  // cached: never refreshed
  EXPECT_EQ(facts.memory_bytes(), 1024u);

  platform::SimPlatform blank;
  blank.state().cpu_brand = std::nullopt;
  blank.state().physical_cores = std::nullopt;
  blank.state().memory_bytes = std::nullopt;
  blank.state().online_processors = 0;
  ComputerFacts unknown(blank.platform().machine(), "0.1.0");
  EXPECT_EQ(unknown.machine_key(), "0.1.0 linux-x86_64 cpu ? cores ?/0 mem ?");
  EXPECT_EQ(unknown.cpu_brand_string(), std::nullopt);
}

TEST(OsVersionCheck, MacosRule) {
  const struct {
    std::string_view version;
    std::optional<std::string> reason;
  } cases[] = {
      {"14.0", std::nullopt},
      {"26.5", std::nullopt},
      {" 15.1\n", std::nullopt},
      {"13.6.1", "AI editing needs macOS 14 or newer; this Mac runs macOS 13.6.1"},
      {"10.16", "AI editing needs macOS 14 or newer; this Mac runs macOS 10.16"},
      {"14.", "could not read the operating system version (\"14.\")"},
      {"", "could not read the operating system version (\"\")"},
      {"a\"b\n", "could not read the operating system version (\"a\\\"b\\n\")"},
      {"+14.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_os_version(c.version), c.reason) << c.version;
}

TEST(OsVersionCheck, JudgesByTheRunningSystem) {
  platform::SimPlatform mac;
  mac.state().os_family = platform::OsFamily::MacOS;
  mac.state().os_version = std::nullopt;
  ComputerFacts mac_facts(mac.platform().machine(), "0.1.0");
  EXPECT_EQ(ai_editing_os_check(mac_facts),
            (AiEditorSupportStatus{false, "could not read the operating system version (\"\")", std::nullopt}));

  platform::SimPlatform linux_sim;  // Debian 12: supported
  ComputerFacts linux_facts(linux_sim.platform().machine(), "0.1.0");
  EXPECT_EQ(ai_editing_os_check(linux_facts), (AiEditorSupportStatus{true, std::nullopt, "12"}));
}

}  // namespace
}  // namespace vireth::machine_facts

#include "core/machine_facts/facts_record.h"

namespace vireth::machine_facts {
namespace {

TEST(FactsRecord, PageFormWithAbsentValuesAsNull) {
  MachineCheck check{MachineFacts{"Apple M1 Max", 10, 32, "macOS 26.5", std::nullopt, std::nullopt},
                     CheckVerdict::SystemTooOld, true};
  EXPECT_EQ(write_value(check, wire::FloatForm::page).dump(),
            R"({"facts":{"processor":"Apple M1 Max","cores":10,"memory_gb":32,"system":"macOS 26.5","free_gb":null,)"
            R"("free_bytes":null},"verdict":"system_too_old","low_space":true})");
  EXPECT_EQ(write_value(MachineCheck{}, wire::FloatForm::page).dump(), R"({"facts":null,"verdict":"missing","low_space":false})");
}

}  // namespace
}  // namespace vireth::machine_facts
