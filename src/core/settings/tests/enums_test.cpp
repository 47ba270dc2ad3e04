// Tests of the settings enumerations: aliases, written names, messages, the LogLevel rule.
#include <gtest/gtest.h>

#include "core/settings/enums.h"

namespace vireth::settings {
namespace {

template <class E>
std::string read_written(const char* text) {
  E out{};
  auto s = read_value(wire::Json::parse(text), out);
  return s ? std::string(wire_name(out)) : s.error();
}

TEST(SettingsEnums, ReadAndWriteBack) {
  const struct {
    std::string (*read)(const char*);
    const char* text;
    std::string expected;
  } cases[] = {
      {read_written<OverlayPosition>, R"("none")", "bottom"},
      {read_written<KeyboardImplementation>, R"("velto_keys")", "vireth_keys"},
      {read_written<FirstRunStep>, R"("engine")", "permissions"},
      {read_written<FirstRunStep>, R"("modes")", "ready"},
      {read_written<ModelUnloadTimeout>, R"("Min5")",
       "unknown variant `Min5`, expected one of `never`, `immediately`, `min2`, `min5`, `min10`, `min15`, `hour1`, `sec15`"},
      {read_written<PasteMethod>, R"({"direct":null})", "direct"},
      {read_written<PasteMethod>, R"({"direct":true})", "invalid type: boolean `true`, expected unit"},
      {read_written<PasteMethod>, R"({"direct":null,"none":null})", "invalid value: map, expected map with a single key"},
      {read_written<ClipboardHandling>, R"("keep")",
       "unknown variant `keep`, expected `dont_modify` or `copy_to_clipboard`"},
      {read_written<SoundTheme>, R"(null)", "invalid type: unit value, expected string or map"},
      {read_written<FirstRunStep>, R"("x")",
       "unknown variant `x`, expected one of `welcome`, `language`, `engine`, `permissions`, `ai_editor`, `try`, "
       "`email`, `modes`, `ready`, `done`"},
      {read_written<OverlayPosition>, R"("left")", "unknown variant `left`, expected one of `top`, `bottom`, `none`"},
      {read_written<KeyboardImplementation>, R"("x")",
       "unknown variant `x`, expected one of `shell_shortcuts`, `vireth_keys`, `velto_keys`"},
      {read_written<LogLevel>, R"("WARN")", "warn"},
      {read_written<LogLevel>, R"("Trace")", "trace"},
      {read_written<LogLevel>, R"(4)", "warn"},
      {read_written<LogLevel>, R"(0)", "invalid value: integer `0`, expected 1-5"},
      {read_written<LogLevel>, R"(6)", "invalid value: integer `6`, expected 1-5"},
      {read_written<LogLevel>, R"(4.0)", "invalid type: floating point `4.0`, expected a string or integer representing log level"},
      {read_written<LogLevel>, R"(-1)", "invalid type: integer `-1`, expected a string or integer representing log level"},
      {read_written<LogLevel>, R"("Verbose")",
       "unknown variant `Verbose`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {read_written<LogLevel>, R"({"info":null})",
       "invalid type: map, expected a string or integer representing log level"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

std::string unknown(std::string_view list) {
  std::string out = "unknown variant `zz`, expected ";
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(", ", start);
    names.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 2;
  }
  if (names.size() == 2) return out + "`" + names[0] + "` or `" + names[1] + "`";
  out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + names[i] + "`";
  return out;
}

TEST(SettingsEnums, EveryUnknownVariantMessageListsTheAcceptedStringsInOrder) {
  const struct {
    std::string (*read)(const char*);
    std::string_view accepted;
  } cases[] = {
      {read_written<SoundTheme>, "vireth, marimba, pop, custom"},
      {read_written<OverlayPosition>, "top, bottom, none"},
      {read_written<OverlayStyle>, "none, minimal, live"},
      {read_written<ModelUnloadTimeout>, "never, immediately, min2, min5, min10, min15, hour1, sec15"},
      {read_written<RecordingRetentionPeriod>, "never, preserve_limit, days3, weeks2, months3"},
      {read_written<PasteMethod>, "ctrl_v, direct, none, shift_insert, ctrl_shift_v, external_script"},
      {read_written<ClipboardHandling>, "dont_modify, copy_to_clipboard"},
      {read_written<AutoSubmitKey>, "enter, ctrl_enter, cmd_enter"},
      {read_written<FirstRunStep>, "welcome, language, engine, permissions, ai_editor, try, email, modes, ready, done"},
      {read_written<EnglishStyle>, "auto, british, american"},
      {read_written<KeyboardImplementation>, "shell_shortcuts, vireth_keys, velto_keys"},
      {read_written<TypingTool>, "auto, wtype, kwtype, dotool, ydotool, xdotool"},
      {read_written<TranscribeAcceleratorSetting>, "auto, cpu, gpu"},
      {read_written<OrtAcceleratorSetting>, "auto, cpu, cuda, directml, rocm"},
      {read_written<LogLevel>, "trace, debug, info, warn, error"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(R"("zz")"), unknown(c.accepted)) << c.accepted;
  // Every accepted string reads back to a variant whose written name is accepted too.
  for (const auto& c : cases) {
    std::size_t start = 0;
    const auto list = c.accepted;
    while (start <= list.size()) {
      const auto comma = list.find(", ", start);
      const std::string name(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      EXPECT_EQ(c.read(("\"" + name + "\"").c_str()).find("unknown"), std::string::npos) << name;
      if (comma == std::string_view::npos) break;
      start = comma + 2;
    }
  }
}

TEST(SettingsEnums, TablesHaveEveryVariantWrittenOnce) {
  auto check = [](auto e, std::size_t variants, std::size_t accepted) {
    using E = decltype(e);
    EXPECT_EQ(EnumNames<E>::names.size(), accepted);
    EXPECT_EQ(EnumNames<E>::described.size(), variants);
    for (std::size_t v = 0; v < variants; ++v) EXPECT_FALSE(wire_name(static_cast<E>(v)).empty()) << v;
  };
  check(SoundTheme{}, 4, 4);
  check(OverlayPosition{}, 2, 3);
  check(OverlayStyle{}, 3, 3);
  check(LogLevel{}, 5, 5);
  check(ModelUnloadTimeout{}, 8, 8);
  check(RecordingRetentionPeriod{}, 5, 5);
  check(PasteMethod{}, 6, 6);
  check(ClipboardHandling{}, 2, 2);
  check(AutoSubmitKey{}, 3, 3);
  check(FirstRunStep{}, 8, 10);
  check(EnglishStyle{}, 3, 3);
  check(KeyboardImplementation{}, 2, 3);
  check(TypingTool{}, 6, 6);
  check(TranscribeAcceleratorSetting{}, 3, 3);
  check(OrtAcceleratorSetting{}, 5, 5);
  EXPECT_EQ(EnumNames<ModelUnloadTimeout>::described[3], "min_5");
  EXPECT_EQ(wire_name(ModelUnloadTimeout::Min5), "min5");
  EXPECT_EQ(EnumNames<RecordingRetentionPeriod>::described[2], "days_3");
  EXPECT_EQ(debug_name(LogLevel::Warn), "Warn");
}

}  // namespace
}  // namespace vireth::settings
