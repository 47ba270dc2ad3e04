// The names of the settings enumerations, as data, and the LogLevel reading rule.
#include "core/settings/enums.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vireth::settings {
namespace {

using N = wire::EnumName;

constexpr N kSoundTheme[] = {{"vireth", 0, true}, {"marimba", 1, true}, {"pop", 2, true}, {"custom", 3, true}};
constexpr N kOverlayPosition[] = {{"top", 0, true}, {"bottom", 1, true}, {"none", 1, false}};
constexpr N kOverlayStyle[] = {{"none", 0, true}, {"minimal", 1, true}, {"live", 2, true}};
constexpr N kLogLevel[] = {{"trace", 0, true}, {"debug", 1, true}, {"info", 2, true}, {"warn", 3, true}, {"error", 4, true}};
constexpr N kModelUnloadTimeout[] = {{"never", 0, true}, {"immediately", 1, true}, {"min2", 2, true},
                                     {"min5", 3, true},  {"min10", 4, true},       {"min15", 5, true},
                                     {"hour1", 6, true}, {"sec15", 7, true}};
constexpr N kRecordingRetentionPeriod[] = {{"never", 0, true}, {"preserve_limit", 1, true}, {"days3", 2, true},
                                           {"weeks2", 3, true}, {"months3", 4, true}};
constexpr N kPasteMethod[] = {{"ctrl_v", 0, true},       {"direct", 1, true},       {"none", 2, true},
                              {"shift_insert", 3, true}, {"ctrl_shift_v", 4, true}, {"external_script", 5, true}};
constexpr N kClipboardHandling[] = {{"dont_modify", 0, true}, {"copy_to_clipboard", 1, true}};
constexpr N kAutoSubmitKey[] = {{"enter", 0, true}, {"ctrl_enter", 1, true}, {"cmd_enter", 2, true}};
constexpr N kFirstRunStep[] = {{"welcome", 0, true}, {"language", 1, true}, {"engine", 2, false},
                               {"permissions", 2, true}, {"ai_editor", 3, true}, {"try", 4, true},
                               {"email", 5, true}, {"modes", 6, false}, {"ready", 6, true}, {"done", 7, true}};
constexpr N kEnglishStyle[] = {{"auto", 0, true}, {"british", 1, true}, {"american", 2, true}};
constexpr N kKeyboardImplementation[] = {{"shell_shortcuts", 0, true}, {"vireth_keys", 1, true}, {"velto_keys", 1, false}};
constexpr N kTypingTool[] = {{"auto", 0, true},   {"wtype", 1, true},   {"kwtype", 2, true},
                             {"dotool", 3, true}, {"ydotool", 4, true}, {"xdotool", 5, true}};
constexpr N kTranscribeAccelerator[] = {{"auto", 0, true}, {"cpu", 1, true}, {"gpu", 2, true}};
constexpr N kOrtAccelerator[] = {{"auto", 0, true}, {"cpu", 1, true}, {"cuda", 2, true}, {"directml", 3, true}, {"rocm", 4, true}};

// The variant names of the type descriptions for the pages, where they differ from the written ones.
constexpr std::string_view kDescribedSound[] = {"vireth", "marimba", "pop", "custom"};
constexpr std::string_view kDescribedPosition[] = {"top", "bottom"};
constexpr std::string_view kDescribedStyle[] = {"none", "minimal", "live"};
constexpr std::string_view kDescribedLog[] = {"trace", "debug", "info", "warn", "error"};
constexpr std::string_view kDescribedUnload[] = {"never", "immediately", "min_2", "min_5", "min_10", "min_15", "hour_1", "sec_15"};
constexpr std::string_view kDescribedRetention[] = {"never", "preserve_limit", "days_3", "weeks_2", "months_3"};
constexpr std::string_view kDescribedPaste[] = {"ctrl_v", "direct", "none", "shift_insert", "ctrl_shift_v", "external_script"};
constexpr std::string_view kDescribedClipboard[] = {"dont_modify", "copy_to_clipboard"};
constexpr std::string_view kDescribedSubmit[] = {"enter", "ctrl_enter", "cmd_enter"};
constexpr std::string_view kDescribedStep[] = {"welcome", "language", "permissions", "ai_editor", "try", "email", "ready", "done"};
constexpr std::string_view kDescribedEnglish[] = {"auto", "british", "american"};
constexpr std::string_view kDescribedKeyboard[] = {"shell_shortcuts", "vireth_keys"};
constexpr std::string_view kDescribedTyping[] = {"auto", "wtype", "kwtype", "dotool", "ydotool", "xdotool"};
constexpr std::string_view kDescribedTranscribe[] = {"auto", "cpu", "gpu"};
constexpr std::string_view kDescribedOrt[] = {"auto", "cpu", "cuda", "directml", "rocm"};

}  // namespace

#define VIRETH_ENUM_DATA(Type, names_table, described_table)                             \
  const std::span<const wire::EnumName> EnumNames<Type>::names{names_table};           \
  const std::span<const std::string_view> EnumNames<Type>::described{described_table}
VIRETH_ENUM_DATA(SoundTheme, kSoundTheme, kDescribedSound);
VIRETH_ENUM_DATA(OverlayPosition, kOverlayPosition, kDescribedPosition);
VIRETH_ENUM_DATA(OverlayStyle, kOverlayStyle, kDescribedStyle);
VIRETH_ENUM_DATA(LogLevel, kLogLevel, kDescribedLog);
VIRETH_ENUM_DATA(ModelUnloadTimeout, kModelUnloadTimeout, kDescribedUnload);
VIRETH_ENUM_DATA(RecordingRetentionPeriod, kRecordingRetentionPeriod, kDescribedRetention);
VIRETH_ENUM_DATA(PasteMethod, kPasteMethod, kDescribedPaste);
VIRETH_ENUM_DATA(ClipboardHandling, kClipboardHandling, kDescribedClipboard);
VIRETH_ENUM_DATA(AutoSubmitKey, kAutoSubmitKey, kDescribedSubmit);
VIRETH_ENUM_DATA(FirstRunStep, kFirstRunStep, kDescribedStep);
VIRETH_ENUM_DATA(EnglishStyle, kEnglishStyle, kDescribedEnglish);
VIRETH_ENUM_DATA(KeyboardImplementation, kKeyboardImplementation, kDescribedKeyboard);
VIRETH_ENUM_DATA(TypingTool, kTypingTool, kDescribedTyping);
VIRETH_ENUM_DATA(TranscribeAcceleratorSetting, kTranscribeAccelerator, kDescribedTranscribe);
VIRETH_ENUM_DATA(OrtAcceleratorSetting, kOrtAccelerator, kDescribedOrt);
#undef VIRETH_ENUM_DATA

wire::Status read_value(const wire::Json& j, LogLevel& out) {
  constexpr std::string_view expected = "a string or integer representing log level";
  if (j.is_string()) {
    const auto& text = j.get_ref<const std::string&>();
    std::string lowered;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    for (const auto& n : kLogLevel) {
      if (n.text == lowered) {
        out = static_cast<LogLevel>(n.variant);
        return {};
      }
    }
    std::vector<std::string_view> accepted;
    for (const auto& n : kLogLevel) accepted.push_back(n.text);
    return std::unexpected(wire::unknown_variant(text, accepted));
  }
  if (j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0)) {
    const auto v = j.get<std::uint64_t>();
    if (v < 1 || v > 5) return std::unexpected(wire::invalid_value(j, "1-5"));
    out = static_cast<LogLevel>(v - 1);
    return {};
  }
  return std::unexpected(wire::invalid_type(j, expected));
}

std::string_view debug_name(LogLevel level) {
  static constexpr std::string_view names[] = {"Trace", "Debug", "Info", "Warn", "Error"};
  return names[static_cast<int>(level)];
}

log::Level to_log_level(LogLevel level) { return static_cast<log::Level>(static_cast<int>(level)); }

}  // namespace vireth::settings
