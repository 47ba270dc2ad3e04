// The closed choices of the settings record: variants in order, the one string written for each,
// the older strings still read, and the reading rules (the common rule of json_wire; LogLevel
// has its own).
#pragma once

#include <span>
#include <string_view>

#include "core/json_wire/wire.h"
#include "core/logging/log.h"

namespace vireth::settings {

enum class SoundTheme { Vireth, Marimba, Pop, Custom };
enum class OverlayPosition { Top, Bottom };
enum class OverlayStyle { None, Minimal, Live };
enum class LogLevel { Trace, Debug, Info, Warn, Error };
enum class ModelUnloadTimeout { Never, Immediately, Min2, Min5, Min10, Min15, Hour1, Sec15 };
enum class RecordingRetentionPeriod { Never, PreserveLimit, Days3, Weeks2, Months3 };
enum class PasteMethod { CtrlV, Direct, None, ShiftInsert, CtrlShiftV, ExternalScript };
enum class ClipboardHandling { DontModify, CopyToClipboard };
enum class AutoSubmitKey { Enter, CtrlEnter, CmdEnter };
enum class FirstRunStep { Welcome, Language, Permissions, AiEditor, Try, Email, Ready, Done };
enum class EnglishStyle { Auto, British, American };
enum class KeyboardImplementation { ShellShortcuts, VirethKeys };
enum class TypingTool { Auto, Wtype, Kwtype, Dotool, Ydotool, Xdotool };
enum class TranscribeAcceleratorSetting { Auto, Cpu, Gpu };
enum class OrtAcceleratorSetting { Auto, Cpu, Cuda, Directml, Rocm };

// The accepted strings of each enumeration, in the order its unknown-variant message lists them.
template <class E>
struct EnumNames;

#define VIRETH_ENUM_NAMES(Type)                                    \
  template <>                                                      \
  struct EnumNames<Type> {                                         \
    static const std::span<const wire::EnumName> names;            \
    static const std::span<const std::string_view> described;      \
  }
VIRETH_ENUM_NAMES(SoundTheme);
VIRETH_ENUM_NAMES(OverlayPosition);
VIRETH_ENUM_NAMES(OverlayStyle);
VIRETH_ENUM_NAMES(LogLevel);
VIRETH_ENUM_NAMES(ModelUnloadTimeout);
VIRETH_ENUM_NAMES(RecordingRetentionPeriod);
VIRETH_ENUM_NAMES(PasteMethod);
VIRETH_ENUM_NAMES(ClipboardHandling);
VIRETH_ENUM_NAMES(AutoSubmitKey);
VIRETH_ENUM_NAMES(FirstRunStep);
VIRETH_ENUM_NAMES(EnglishStyle);
VIRETH_ENUM_NAMES(KeyboardImplementation);
VIRETH_ENUM_NAMES(TypingTool);
VIRETH_ENUM_NAMES(TranscribeAcceleratorSetting);
VIRETH_ENUM_NAMES(OrtAcceleratorSetting);
#undef VIRETH_ENUM_NAMES

template <class E>
concept SettingsEnum = requires { EnumNames<E>::names; };

// The common rule (every enumeration but LogLevel).
template <SettingsEnum E>
wire::Status read_value(const wire::Json& j, E& out) {
  return wire::read_enum_value(j, out, EnumNames<E>::names);
}

// LogLevel: a string in any letter case, or an integer 1 to 5.
wire::Status read_value(const wire::Json& j, LogLevel& out);

template <SettingsEnum E>
std::string_view wire_name(E v) {
  return wire::written_name(static_cast<int>(v), EnumNames<E>::names);
}

template <SettingsEnum E>
wire::OrderedJson write_value(E v, wire::FloatForm) {
  return std::string(wire_name(v));
}

// "Trace" … "Error": the diagnostic names of the log levels.
std::string_view debug_name(LogLevel level);
log::Level to_log_level(LogLevel level);

}  // namespace vireth::settings
