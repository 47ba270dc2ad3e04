// The transcription manager on the real engine: loads, failures and their events, lending and
// returning the engine, asynchronous loads, device choice, back-end start-up and decode limits.
#include <cmath>
#include <limits>

#include "models/model_manager/recording_file.h"
#include "transcription/transcription_manager/backend_startup.h"
#include "transcription/transcription_manager/tests/fixture.h"

namespace vireth::transcription {
namespace {

using namespace std::chrono_literals;
using testing::TranscriptionEnv;
namespace tb = transcribe::binding;

TEST(DecodeTimeout, FollowsTheAudioLength) {
  const struct {
    double seconds;
    std::chrono::nanoseconds expected;
  } cases[] = {{10, 60s}, {20, 80s}, {30, 120s}, {15, 60s}, {0, 60s}, {-3, 60s},
               {std::nan(""), 60s}, {1e300, std::chrono::nanoseconds::max()},
               {std::numeric_limits<double>::infinity(), std::chrono::nanoseconds::max()}};
  for (const auto& c : cases) EXPECT_EQ(decode_timeout(c.seconds), c.expected) << c.seconds;
}

TEST(DeviceIndex, MapsTheDeviceKindToARequest) {
  const std::vector<tb::BackendDevice> devices = {
      {0, "CPU", "cpu", "cpu", {}, 0, 0, tb::DeviceType::Cpu},
      {3, "BLAS", "blas", "accel", {}, 0, 0, tb::DeviceType::Accelerator},
      {5, "GPU", "gpu", "cuda", {}, 0, 0, tb::DeviceType::Gpu},
      {7, "CPU2", "cpu", "cpu", {}, 0, 0, tb::DeviceType::Cpu}};
  EXPECT_EQ(resolve_device_index(7, devices).value(), std::pair(NativeBackend::Cpu, 0));
  EXPECT_EQ(resolve_device_index(5, devices).value(), std::pair(NativeBackend::Cuda, 5));
  EXPECT_EQ(resolve_device_index(3, devices).error(), "Device index 3 has kind 'accel', which cannot host a model");
  EXPECT_EQ(resolve_device_index(9, devices).error(), "No compute device with index 9 (see --list-devices)");
}

TEST(BackendStartup, InitialisesOnceAndListsTheDevices) {
  log::Capture logs(log::Level::trace);
  init_transcribe_backends();
  const auto devices = tb::backend_devices();
  ASSERT_FALSE(devices.empty());
  EXPECT_TRUE(logs.contains(log::Level::info, kLogTarget,
                            fmt::format("transcribe initialized with {} compute device(s): [{}]", devices.size(),
                                        describe_devices(devices))));
  EXPECT_NE(describe_devices(devices).find(devices[0].name + " (" + devices[0].kind + ")"), std::string::npos);
}

// Takes the engine out of the slot, runs the samples and returns it.
std::string run_through_slot(TranscriptionManager& m, std::span<const float> samples) {
  std::optional<LoadedEngine> engine;
  {
    auto slot = m.lock_engine();
    engine = std::exchange(*slot, std::nullopt);
  }
  EXPECT_TRUE(engine.has_value());
  if (!engine) return {};
  auto& native = std::get<NativeEngine>(*engine);
  auto result = native.session.run(samples, native_run_options(*native.model, {}, "auto"));
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
  m.return_engine(std::move(*engine), *m.current_model());
  return result ? result->text : std::string();
}

TEST(TranscriptionManager, LoadsTranscribesAWavAndUnloads) {
  TranscriptionEnv env;
  const auto id = env.add_model("tiny");
  auto& m = env.make();
  ASSERT_TRUE(m.load_model(id).has_value());
  EXPECT_EQ(m.current_model(), id);
  EXPECT_TRUE(m.native_model().value() != nullptr);
  const auto name = env.models_manager->find_model(id)->name;
  EXPECT_EQ(env.states(), (std::vector<std::string>{"loading_started|tiny|-|-", "loading_completed|tiny|" + name + "|-"}));
  EXPECT_TRUE(env.logged_here(log::Level::info, "ORT accelerator set to: CPU"));
  EXPECT_EQ(env.models_manager->find_model(id)->supports_streaming, false);

  // A spoken WAV through the engine the slot lends out.
  const std::string said = "the weather is nice today";
  const auto samples = env.speak(said, env.dir / "spoken.wav");
  ASSERT_FALSE(samples.empty());
  const auto heard = run_through_slot(m, samples);
  if (!testing::trained_model().empty()) {
    EXPECT_NE(heard.find("weather"), std::string::npos) << heard;
  }
  EXPECT_TRUE(m.lock_engine()->has_value());  // returned to the slot

  m.unload_model();
  EXPECT_FALSE(m.current_model());
  EXPECT_FALSE(m.lock_engine()->has_value());
  EXPECT_EQ(env.states().back(), "unloaded|-|-|-");
}

TEST(TranscriptionManager, LoadFailuresEndInTheirEvents) {
  TranscriptionEnv env;
  const auto id = env.add_model("tiny");
  model::testing::write_file(env.models() / "broken.gguf", "GGUF but not really");
  auto& m = env.make();
  ASSERT_TRUE(m.load_model(id).has_value());
  env.events->clear();

  // No such model: the started load still ends with a failure event.
  EXPECT_EQ(m.load_model("nothing-here").error(), "Model not found: nothing-here");
  // A catalogue model that is not on disk: the loaded engine stays.
  const auto catalogue = env.models_manager->list_models();
  const auto missing = std::find_if(catalogue.begin(), catalogue.end(), [](const model::ModelInfo& i) { return !i.is_downloaded; });
  ASSERT_NE(missing, catalogue.end());
  EXPECT_EQ(m.load_model(missing->id).error(), "Model not downloaded");
  EXPECT_EQ(m.current_model(), id);
  EXPECT_TRUE(m.lock_engine()->has_value());
  EXPECT_EQ(env.states(), (std::vector<std::string>{
                              "loading_started|nothing-here|-|-",
                              "loading_failed|nothing-here|-|Model not found: nothing-here",
                              "loading_started|" + missing->id + "|-|-",
                              "loading_failed|" + missing->id + "|" + missing->name + "|Model not downloaded",
                          }));

  // A file the engine refuses: the slot is left empty and the previous engine is gone.
  env.events->clear();
  const auto failed = m.load_model("broken");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Failed to load whisper model broken: ")) << failed.error();
  EXPECT_FALSE(m.current_model());
  EXPECT_FALSE(m.lock_engine()->has_value());
  EXPECT_FALSE(m.native_model().value());
  ASSERT_EQ(env.states().size(), 2u);
  EXPECT_EQ(env.states()[1], "loading_failed|broken|Broken|" + failed.error());
}

TEST(TranscriptionManager, DeviceIndexAndGpuSettingChooseTheRequest) {
  TranscriptionEnv env;
  const auto id = env.add_model("tiny");
  auto c = env.context_base();
  c.devices = [] {
    return std::vector<tb::BackendDevice>{{0, "CPU", "cpu", "cpu", {}, 0, 0, tb::DeviceType::Cpu},
                                          {1, "BLAS", "blas", "accel", {}, 0, 0, tb::DeviceType::Accelerator}};
  };
  c.metal_available = [] { return false; };
  auto& m = env.make(c);

  EXPECT_EQ(m.load_model(id, 1u).error(), "Device index 1 has kind 'accel', which cannot host a model");
  EXPECT_EQ(env.states().back(), "loading_failed|tiny|" + env.models_manager->find_model(id)->name +
                                     "|Device index 1 has kind 'accel', which cannot host a model");
  ASSERT_TRUE(m.load_model(id, 0u).has_value());
  const auto records = env.logs.records(kLogTarget);
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
    return r.message.starts_with("Loaded whisper model 'tiny' (requested Cpu, gpu_device 0,");
  }));

  env.update([](settings::AppSettings& s) {
    s.transcribe_accelerator = settings::TranscribeAcceleratorSetting::Gpu;
    s.transcribe_gpu_device = 4;
  });
  ASSERT_TRUE(m.load_model(id).has_value());
  EXPECT_TRUE(env.logged_here(log::Level::warn, "No GPU backend available for transcribe.cpp; falling back to Auto"));
  EXPECT_TRUE(env.logged_here(log::Level::warn,
                              "Stored transcribe GPU device index 4 is no longer available; using auto"));
}

TEST(TranscriptionManager, ReturnedEnginesGoBackOnlyToTheirModel) {
  TranscriptionEnv env;
  const auto a = env.add_model("alpha");
  const auto b = env.add_model("beta", {.seed = 7});
  auto& m = env.make();
  ASSERT_TRUE(m.load_model(a).has_value());

  auto take = [&] {
    auto slot = m.lock_engine();
    return std::exchange(*slot, std::nullopt).value();
  };
  // Unloaded meanwhile: the returned engine is dropped.
  auto borrowed = take();
  m.unload_model();
  m.return_engine(std::move(borrowed), a);
  EXPECT_FALSE(m.lock_engine()->has_value());
  EXPECT_TRUE(env.logged_here(log::Level::info,
                              "Model changed/unloaded during transcription; dropping stale engine (was 'alpha')"));

  // Another model loaded meanwhile: the old engine is dropped, the new one stays.
  ASSERT_TRUE(m.load_model(a).has_value());
  borrowed = take();
  ASSERT_TRUE(m.load_model(b).has_value());
  const auto kept = m.native_model().value();
  m.return_engine(std::move(borrowed), a);
  EXPECT_EQ(m.current_model(), b);
  EXPECT_EQ(m.native_model().value(), kept);
  EXPECT_EQ(std::get<NativeEngine>(**m.lock_engine()).model, kept);
}

TEST(TranscriptionManager, AsynchronousLoadsStartOnlyWhenNeeded) {
  TranscriptionEnv env;
  const auto id = env.add_model("tiny");
  env.update([&](settings::AppSettings& s) { s.selected_model = id; });
  auto& m = env.make();
  auto started = [&] { return env.events->count("model-state-changed"); };

  {
    auto guard = m.try_begin_loading();
    ASSERT_TRUE(guard.has_value());
    EXPECT_FALSE(m.try_begin_loading().has_value());
    m.load_model_async();  // a load runs: nothing
  }
  EXPECT_EQ(started(), 0u);

  m.engine_holder().store(9);  // the live stream holds the engine: nothing
  m.load_model_async();
  EXPECT_TRUE(m.wait_for_load(5s));
  EXPECT_EQ(started(), 0u);
  m.engine_holder().store(0);

  m.load_model_async();
  ASSERT_TRUE(env.events->wait_for("model-state-changed", 2, 30s));
  ASSERT_TRUE(m.wait_for_load(30s));
  EXPECT_EQ(m.current_model(), id);

  m.load_model_async();  // loaded, no reload pending: nothing
  EXPECT_TRUE(m.wait_for_load(5s));
  EXPECT_EQ(started(), 2u);

  m.reload_pending().store(true);
  m.load_model_async();
  ASSERT_TRUE(env.events->wait_for("model-state-changed", 4, 30s));
  ASSERT_TRUE(m.wait_for_load(30s));
  EXPECT_FALSE(m.reload_pending().load());
  EXPECT_EQ(env.states().back(), "loading_completed|tiny|" + env.models_manager->find_model(id)->name + "|-");

  // A failing asynchronous load is logged.
  env.update([](settings::AppSettings& s) { s.selected_model = "gone"; });
  m.unload_model();
  m.load_model_async();
  ASSERT_TRUE(env.events->wait_for("model-state-changed", 7, 30s));
  ASSERT_TRUE(m.wait_for_load(30s));
  EXPECT_TRUE(env.logged_here(log::Level::error, "Failed to load model: Model not found: gone"));
}

// Nothing selected (a first run before its end): no load is tried, so no failure reaches the pages.
TEST(TranscriptionManager, AnAsynchronousLoadWithNothingSelectedDoesNothing) {
  TranscriptionEnv env;
  env.add_model("tiny");
  auto& m = env.make();
  m.load_model_async();
  ASSERT_TRUE(m.wait_for_load(std::chrono::seconds(30)));
  EXPECT_EQ(env.events->count("model-state-changed"), 0u);
  EXPECT_FALSE(env.logged_here(log::Level::error, "Failed to load model: Model not found: "));
  EXPECT_FALSE(m.current_model().has_value());
}

}  // namespace
}  // namespace vireth::transcription

namespace vireth::transcription {
namespace {

TEST(QuitStep, ClaimsTheLoadFlagAndWaitsForRollingDecodes) {
  using namespace std::chrono_literals;
  TranscriptionEnv env;
  const auto id = env.add_model("tiny");
  env.update([&](settings::AppSettings& s) { s.selected_model = id; });
  auto& m = env.make();
  ASSERT_TRUE(m.load_model(id).has_value());
  runtime::ManualClock clock;

  m.rolling_runs().store(1);  // a rolling decode in flight: not finished by the deadline
  EXPECT_FALSE(quit_transcription_step(m, clock.now() + 1s, clock));
  EXPECT_GE(clock.sleeps().size(), 50u);
  m.rolling_runs().store(0);
  EXPECT_FALSE(quit_transcription_step(m, clock.now() + 1s, clock));  // the first step kept the load flag

  // The load flag stays claimed: no load starts any more.
  m.unload_model();
  env.events->clear();
  m.load_model_async();
  EXPECT_FALSE(m.try_begin_loading().has_value());
  EXPECT_EQ(env.events->count("model-state-changed"), 0u);
}

TEST(QuitStep, NothingLoadedFinishesAtOnce) {
  TranscriptionEnv env;
  auto& m = env.make();
  runtime::ManualClock clock;
  EXPECT_TRUE(quit_transcription_step(m, clock.now(), clock));
  EXPECT_TRUE(clock.sleeps().empty());
}

}  // namespace
}  // namespace vireth::transcription
