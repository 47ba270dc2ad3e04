// The settings commands that choose one value of an enumeration: from a plain string with a
// fallback (an unknown string stores the default and logs why), or decoded as the enumeration
// itself (an unknown string is refused by the bridge and nothing is written).
#include <array>
#include <utility>

#include "pages/commands/general/settings_commands.h"
#include "pages/commands/general/settings_write.h"
#include "core/logging/log.h"
#include "core/app/overlay_state.h"
#include "shortcuts/shortcut/bindings/overlay_hooks.h"
#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::commands {
namespace {

using wire::OrderedJson;
using S = settings::AppSettings;
using Answer = wire::Result<OrderedJson>;

using ChoiceEffect = void (*)(const Arguments&, int variant);

void reposition(const Arguments& a, int) {
  if (auto* shortcuts = settings_effect_owner(a)) shortcut::reposition_overlay(*shortcuts);
}
void overlay_style_effect(const Arguments& a, int style) {
  overlay::overlay_enabled = static_cast<settings::OverlayStyle>(style) != settings::OverlayStyle::None;
  reposition(a, style);
}
void reload(const Arguments& a, int) { mark_model_reload(a); }

// A plain-string choice: the enumeration's written names are accepted, `alias` is taken silently
// as the default, anything else falls back to the default with "Invalid {label} '{value}',
// defaulting to {default}".
struct ChoiceRow {
  std::string_view command;
  std::string_view argument;
  std::string_view declared;
  std::string_view key;
  std::string_view label;
  std::string_view alias = {};
  ChoiceEffect after = nullptr;
};

template <settings::SettingsEnum E>
E accepted_or(std::string_view word, E fallback, const ChoiceRow& row) {
  for (const auto& name : settings::EnumNames<E>::names) {
    if (name.written && name.text == word) return static_cast<E>(name.variant);
  }
  if (row.alias.empty() || word != row.alias)
    VIRETH_WARN(shortcut::kShortcutTarget, "Invalid {} '{}', defaulting to {}", row.label, word, settings::wire_name(fallback));
  return fallback;
}

template <const ChoiceRow& Row, auto Member, auto Fallback>
Answer choice_command(const Arguments& a) {
  auto word = a.value<std::string>(Row.argument);
  if (!word) return std::unexpected(word.error());
  const auto value = accepted_or(*word, Fallback, Row);
  return write_key(a, {Row.key, false}, std::string(settings::wire_name(value)), [value](S& s) { s.*Member = value; },
                   [&a, value] {
                     if constexpr (Row.after != nullptr) Row.after(a, static_cast<int>(value));
                   });
}

constexpr ChoiceRow kSoundTheme{"change_sound_theme_setting", "theme", "theme: string", "sound_theme", "sound theme"};
constexpr ChoiceRow kOverlayPosition{"change_overlay_position_setting", "position", "position: string", "overlay_position",
                                     "overlay position", "none", reposition};
constexpr ChoiceRow kOverlayStyle{"change_overlay_style_setting", "style", "style: string", "overlay_style", "overlay style", {},
                                  overlay_style_effect};
constexpr ChoiceRow kPasteMethod{"change_paste_method_setting", "method", "method: string", "paste_method", "paste method"};
constexpr ChoiceRow kTypingTool{"change_typing_tool_setting", "tool", "tool: string", "typing_tool", "typing tool"};
constexpr ChoiceRow kClipboard{"change_clipboard_handling_setting", "handling", "handling: string", "clipboard_handling",
                               "clipboard handling"};
constexpr ChoiceRow kSubmitKey{"change_auto_submit_key_setting", "key", "key: string", "auto_submit_key", "auto submit key"};

// A typed choice: the bridge decodes the enumeration and refuses any other string.
template <class E, auto Member, ChoiceEffect After = nullptr>
Answer typed_command(const Arguments& a, std::string_view argument, std::string_view key) {
  auto value = a.value<E>(argument);
  if (!value) return std::unexpected(value.error());
  return write_key(a, {key, false}, std::string(settings::wire_name(*value)), [&](S& s) { s.*Member = *value; }, [&] {
    if constexpr (After != nullptr) After(a, static_cast<int>(*value));
  });
}

template <const ChoiceRow& Row, auto Member, auto Fallback>
constexpr CommandRow choice_row() {
  return {Row.command, false, &choice_command<Row, Member, Fallback>, ResultForm::value_or_error, Row.declared, "null"};
}

using namespace settings;
constexpr CommandRow kChoiceRows[] = {
    choice_row<kSoundTheme, &S::sound_theme, SoundTheme::Marimba>(),
    choice_row<kOverlayPosition, &S::overlay_position, OverlayPosition::Bottom>(),
    choice_row<kOverlayStyle, &S::overlay_style, OverlayStyle::Minimal>(),
    choice_row<kPasteMethod, &S::paste_method, PasteMethod::CtrlV>(),
    choice_row<kTypingTool, &S::typing_tool, TypingTool::Auto>(),
    choice_row<kClipboard, &S::clipboard_handling, ClipboardHandling::DontModify>(),
    choice_row<kSubmitKey, &S::auto_submit_key, AutoSubmitKey::Enter>(),
    {"change_english_style_setting", false,
     [](const Arguments& a) { return typed_command<EnglishStyle, &S::english_style>(a, "style", "english_style"); },
     ResultForm::value_or_error, "style: EnglishStyle", "null"},
    {"change_transcribe_accelerator_setting", false,
     [](const Arguments& a) {
       return typed_command<TranscribeAcceleratorSetting, &S::transcribe_accelerator, reload>(a, "accelerator",
                                                                                              "transcribe_accelerator");
     },
     ResultForm::value_or_error, "accelerator: TranscribeAcceleratorSetting", "null"},
    {"change_ort_accelerator_setting", false,
     [](const Arguments& a) {
       return typed_command<OrtAcceleratorSetting, &S::ort_accelerator, reload>(a, "accelerator", "ort_accelerator");
     },
     ResultForm::value_or_error, "accelerator: OrtAcceleratorSetting", "null"},
    // The transcription manager's idle watcher reads the stored value; nothing else happens now.
    {"set_model_unload_timeout", false,
     [](const Arguments& a) {
       return typed_command<ModelUnloadTimeout, &S::model_unload_timeout>(a, "timeout", "model_unload_timeout");
     },
     ResultForm::nothing, "timeout: ModelUnloadTimeout", ""},
};

}  // namespace

std::span<const CommandRow> settings_choice_command_rows() { return kChoiceRows; }

}  // namespace vireth::commands
