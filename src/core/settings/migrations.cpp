// The one-time migrations of a stored settings record (apply_settings_migrations).
#include "core/settings/migrations.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/catalog/catalog.h"
#include "core/decode_config/decode_config.h"
#include "core/logging/log.h"
#include "core/settings/log_target.h"
#include "core/settings/shortcut_chord.h"
#include "core/strings/strings.h"

namespace vireth::settings {
namespace {

constexpr std::array<std::string_view, 16> kRetiredModels = {
    "small", "turbo", "large", "medium", "breeze-asr", "cohere-int8", "canary-1b-v2", "moonshine-base",
    "sense-voice-int8", "gigaam-v3-e2e-ctc", "canary-180m-flash", "parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v3",
    "moonshine-tiny-streaming-en", "moonshine-small-streaming-en", "moonshine-medium-streaming-en"};

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool raw_has(const wire::Json& raw, const char* key) { return raw.is_object() && raw.contains(key); }

bool is_modifier_only(std::string_view chord) {
  const auto parsed = shortcut::parse_shortcut(chord);
  return parsed && !parsed->key;
}

// The default binding's chord for an identifier, when the defaults have that binding.
bool reset_to_default(ShortcutBinding& binding, const std::string& id, const BindingChords& chords) {
  const auto def = default_binding(id, chords);
  if (!def) return false;
  binding.current_binding = def->current_binding;
  return true;
}

bool migrate_bindings(AppSettings& s, const BindingChords& chords) {
  bool changed = false;
  std::optional<ShortcutBinding> legacy;
  if (auto it = s.bindings.find("transcribe_with_post_process"); it != s.bindings.end()) {
    legacy = std::move(it->second);
    s.bindings.erase(it);
    changed = true;
  }
  if (!s.bindings.contains("command")) {
    ShortcutBinding command = *default_binding("command", chords);
    if (legacy) {
      const auto chord = strings::trim(legacy->current_binding);
      const bool taken = std::any_of(s.bindings.begin(), s.bindings.end(),
                                     [&](const auto& b) { return same_chord(b.second.current_binding, chord); });
      if (!chord.empty() && !taken && !is_modifier_only(chord)) command.current_binding = std::string(chord);
    }
    s.bindings.emplace("command", std::move(command));
    changed = true;
  }
  for (auto& [id, binding] : s.bindings) {
    if (id != "command" && is_command_mode_chord(binding.current_binding)) changed |= reset_to_default(binding, id, chords);
  }
  for (auto& [id, binding] : s.bindings) {
    if (is_modifier_only(binding.current_binding)) changed |= reset_to_default(binding, id, chords);
  }
  return changed;
}

// The name shown for a retired model: the middle part of a three-part value before its first
// "-gguf" (empty without one), otherwise the value itself.
std::string retired_name(std::string_view model) {
  const auto parts = split(model, '/');
  if (parts.size() != 3) return std::string(model);
  const auto cut = parts[1].find("-gguf");
  return cut == std::string_view::npos ? std::string() : std::string(parts[1].substr(0, cut));
}

bool migrate_model_ids(AppSettings& s, bool& retired_now) {
  bool changed = false;
  if (auto mapped = catalog::catalog_model_for_legacy_path(s.selected_model)) {
    s.selected_model = std::move(*mapped);
    changed = true;
  } else if (is_retired_model(s.selected_model)) {
    s.model_retired_notice = retired_name(s.selected_model);
    s.selected_model = std::string(catalog::catalog_preferred_model().id);
    retired_now = true;
    changed = true;
  }
  for (auto& speed : s.measured_speeds) {
    if (auto mapped = catalog::catalog_model_for_legacy_path(speed.model_id)) {
      speed.model_id = std::move(*mapped);
      changed = true;
    }
  }
  for (auto& table : s.decode_costs) {
    if (auto mapped = catalog::catalog_model_for_legacy_path(table.model_id)) {
      table.model_id = std::move(*mapped);
      changed = true;
    }
  }
  return changed;
}

catalog::SpeechEngineChoice engine_for_model(const AppSettings& s) {
  using catalog::SpeechEngineChoice;
  if (s.selected_model.empty() ||
      decode_config::model_id_for_speech_engine(SpeechEngineChoice::Automatic, s.selected_language) == s.selected_model) {
    return SpeechEngineChoice::Automatic;
  }
  if (s.selected_model == decode_config::kEnglishModel) return SpeechEngineChoice::English;
  if (s.selected_model == decode_config::kEnglishLightModel) return SpeechEngineChoice::EnglishLight;
  if (s.selected_model == decode_config::kStreamingModel) return SpeechEngineChoice::ManyLanguages;
  if (s.selected_model == decode_config::kExtendedModel) return SpeechEngineChoice::ManyLanguagesExtended;
  return SpeechEngineChoice::Custom;
}

bool same_config(const decode_config::DecodeCost& a, const decode_config::DecodeCost& b) {
  return a.backend == b.backend && a.cpu == b.cpu && a.threads == b.threads && a.short_s == b.short_s &&
         a.long_s == b.long_s;
}

bool keep_decode_costs_within(AppSettings& s, std::uint32_t limit) {
  bool changed = false;
  const auto t = static_cast<std::int64_t>(limit);
  for (auto& table : s.decode_costs) {
    std::optional<decode_config::DecodeCost> remembered;
    if (table.chosen < table.configs.size()) remembered = table.configs[table.chosen];
    const auto before = table.configs.size();
    std::erase_if(table.configs, [&](const auto& c) { return c.threads > t; });
    if (table.configs.size() == before && table.default_threads <= t) continue;
    table.default_threads = static_cast<std::int32_t>(std::min<std::int64_t>(table.default_threads, t));
    table.c_path = false;
    if (table.configs.empty()) {
      table.measured_at = 0;
      table.chosen = 0;
    } else {
      std::optional<std::size_t> position;
      if (remembered) {
        for (std::size_t i = 0; i < table.configs.size(); ++i) {
          if (same_config(table.configs[i], *remembered)) {
            position = i;
            break;
          }
        }
      }
      if (!position) position = decode_config::pick_fastest_decode_cost(table.configs, t);
      table.chosen = position.value_or(0);
    }
    VIRETH_INFO(decode_config::kLogTarget, "Decode configuration for '{}': kept within {} threads: {}", table.model_id,
                limit, decode_config::describe_decode_costs(table));
    changed = true;
  }
  return changed;
}

}  // namespace

std::vector<std::string> normalized_chord(std::string_view chord) {
  std::set<std::string> parts;
  for (auto part : split(chord, '+')) {
    std::string p(strings::trim(part));
    for (char& c : p) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view suffix : {"_left", "_right"}) {
      if (p.ends_with(suffix)) {
        p.resize(p.size() - suffix.size());
        break;
      }
    }
    if (p == "control") p = "ctrl";
    if (p == "alt") p = "option";
    if (!p.empty()) parts.insert(std::move(p));
  }
  return {parts.begin(), parts.end()};
}

bool same_chord(std::string_view a, std::string_view b) { return normalized_chord(a) == normalized_chord(b); }

bool is_command_mode_chord(std::string_view chord) { return same_chord(chord, kCommandModeChord); }

bool is_schema_zero(const wire::Json& raw) {
  if (!raw.is_object()) return true;
  const auto it = raw.find("settings_schema_version");
  if (it == raw.end()) return true;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == 0;
  if (it->is_number_integer()) return it->get<std::int64_t>() <= 0;
  return true;
}

bool is_retired_model(std::string_view model) {
  if (std::find(kRetiredModels.begin(), kRetiredModels.end(), model) != kRetiredModels.end()) return true;
  const auto parts = split(model, '/');
  return parts.size() == 3 && parts[2].ends_with(".gguf") && !model.starts_with("vireth/") &&
         !catalog::catalog_knows_model(model);
}

bool command_mode_change_due(const AppSettings& s) {
  return !s.bindings.contains("command") || s.bindings.contains("transcribe_with_post_process");
}

bool apply_settings_migrations(AppSettings& s, const wire::Json& raw, std::uint32_t decode_threads,
                               const BindingChords& chords) {
  bool changed = migrate_bindings(s, chords);

  bool retired_now = false;
  changed |= migrate_model_ids(s, retired_now);

  if (!raw_has(raw, "speech_engine")) {
    s.speech_engine = retired_now ? catalog::SpeechEngineChoice::Automatic : engine_for_model(s);
    changed = true;
  }
  if (raw_has(raw, "keyboard_implementation") &&
      raw["keyboard_implementation"] != wire::Json(std::string(wire_name(s.keyboard_implementation)))) {
    changed = true;
  }
  if (raw_has(raw, "accuracy_first") || raw_has(raw, "fix_word_chip")) changed = true;

  changed |= keep_decode_costs_within(s, decode_threads);

  if (!s.voice_choice_migrated) {
    if (s.voice_choice != "bf_emma" && s.voice_choice != "bm_george") s.voice_choice = "am_michael";
    s.voice_choice_migrated = true;
    changed = true;
  }
  if (!raw_has(raw, "onboarding_completed")) {
    s.onboarding_completed = !s.selected_model.empty();
    changed = true;
  }
  if (!raw_has(raw, "first_run_step")) {
    s.first_run_step = s.onboarding_completed ? FirstRunStep::Done : FirstRunStep::Welcome;
    changed = true;
  }
  if (!raw_has(raw, "whats_new_last_seen_version")) {
    s.whats_new_last_seen_version.clear();
    changed = true;
  }
  if (is_schema_zero(raw)) {
    if (s.transcribe_gpu_device > 0) {
      s.transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
      s.transcribe_gpu_device = -1;
    }
    s.settings_schema_version = kCurrentSchemaVersion;
    changed = true;
  }
  if (!raw_has(raw, "overlay_style")) {
    const bool hidden = raw_has(raw, "overlay_position") && raw["overlay_position"] == "none";
    s.overlay_style = hidden ? OverlayStyle::None : OverlayStyle::Live;
    changed = true;
  }
  return changed;
}

}  // namespace vireth::settings
