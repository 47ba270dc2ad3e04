// The model manager tests' fixture: a scratch data folder under the test home, a settings store,
// an event bus with a recording sink, a runtime, a log capture and a manager built on demand.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/events/events.h"
#include "core/logging/log.h"
#include "models/model_manager/model_manager.h"
#include "core/runtime/runtime.h"
#include "core/settings/store.h"

namespace vireth::model::testing {

namespace fs = std::filesystem;

inline fs::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(std::getenv("HOME")) / "scratch" / (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Env {
  fs::path dir = scratch_dir();
  fs::path data = dir / "data";
  settings::SettingsStore store{settings::StoreContext{data, {}, 1, nullptr}};
  events::EventBus bus;
  std::shared_ptr<events::RecordingSink> events = std::make_shared<events::RecordingSink>();
  runtime::Runtime rt{{2, 4}};
  log::Capture logs{log::Level::trace};
  std::vector<catalog::CatalogEntry> catalog;  // empty: the shipped catalogue
  int unloads = 0;
  std::optional<std::string> hf_home;

  Env() { bus.add_sink(events); }

  fs::path models() const { return data / "models"; }

  ModelManagerContext context() {
    ModelManagerContext c;
    c.data_dir = data;
    c.resources_dir = dir / "resources";
    c.home = dir / "home";
    c.hf_home = hf_home;
    c.store = &store;
    c.events = &bus;
    c.runtime = &rt;
    if (!catalog.empty()) c.catalog = catalog;
    c.unload_model = [this] { ++unloads; };
    return c;
  }

  std::shared_ptr<ModelManager> manager() {
    auto m = ModelManager::create(context());
    EXPECT_TRUE(m) << (m ? "" : m.error());
    return m ? *m : nullptr;
  }

  void update(const std::function<void(settings::AppSettings&)>& change) {
    ASSERT_TRUE(store.update_settings([&](settings::AppSettings& s) {
      change(s);
      return true;
    }));
  }
  std::string selected() { return store.get_settings()->selected_model; }
  bool logged(log::Level level, std::string_view message) const {
    return logs.contains(level, kLogTarget, message);
  }
};

}  // namespace vireth::model::testing
