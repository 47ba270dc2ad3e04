// A data folder ready for dictations with the scripted speech model (it says "hello world"
// whatever it hears): the model file in "models", selected in the settings the program makes on
// Linux, with the first run done and no feedback sounds; `more` changes further settings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/settings/app_settings.h"
#include "core/settings/defaults.h"
#include "core/settings/store.h"
#include "parakeet_fixtures.h"

namespace vireth::testing {

inline void prepare_scripted_speech(const std::filesystem::path& data,
                                    const std::function<void(settings::AppSettings&)>& more = {}) {
  std::filesystem::create_directories(data / "models");
  transcribe::fixtures::ParakeetSpec spec;
  spec.script = {{"\xE2\x96\x81he", 2}, {"llo", 1}, {"\xE2\x96\x81world", 2}};
  ASSERT_TRUE(transcribe::fixtures::write_parakeet(spec, (data / "models" / "speech.gguf").string()).has_value());
  settings::SettingsStore store(
      settings::StoreContext{data, {"en-US", settings::platform_binding_chords(platform::OsFamily::Linux)}, 2, nullptr});
  ASSERT_TRUE(store.load_settings_at_start().has_value());
  ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
    s.selected_model = "speech";
    s.audio_feedback = false;
    s.first_run_step = settings::FirstRunStep::Done;
    if (more) more(s);
    return true;
  }));
}

}  // namespace vireth::testing
