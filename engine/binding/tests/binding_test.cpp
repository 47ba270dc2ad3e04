// The binding: error texts, version check, log bridge, the model lock and the one-stream rule.
#include <gtest/gtest.h>

#include <atomic>

#include "binding.h"
#include "test_arch.h"
#include "transcribe.h"

namespace transcribe::binding {
namespace {

TEST(BindingError, StatusTexts) {
  const BindingError e = status_error(5, "load /m/x.gguf");
  EXPECT_EQ(e.kind, ErrorKind::ModelLoad);
  EXPECT_EQ(e.text(), "model load failed: load /m/x.gguf: unsupported architecture (status 5)");
  EXPECT_EQ(status_error(14, "").text(),
            "ABI struct-size mismatch: caller-owned struct missing or has bad struct_size (status 14)");
  const struct {
    uint32_t status;
    ErrorKind kind;
  } table[] = {{1, ErrorKind::InvalidArgument}, {9, ErrorKind::InvalidArgument}, {2, ErrorKind::NotImplemented},
               {3, ErrorKind::ModelNotFound},   {6, ErrorKind::ModelLoad},      {7, ErrorKind::OutOfMemory},
               {8, ErrorKind::Backend},         {12, ErrorKind::Unsupported},   {16, ErrorKind::Unsupported},
               {13, ErrorKind::Aborted},        {17, ErrorKind::InputTooLong},  {18, ErrorKind::Truncated},
               {19, ErrorKind::Other}};
  for (const auto& t : table) EXPECT_EQ(kind_for_status(t.status), t.kind) << t.status;
  EXPECT_EQ(status_error(19, "run").text(), "run: unknown status (status 19)");
  EXPECT_EQ(interior_nul(3).text(), "string contains an interior NUL byte: nul byte found in provided data at position: 3");
}

TEST(BindingVersion, BaseVersionsMustMatch) {
  EXPECT_TRUE(compare_versions("0.1.1-dev.3", "0.1.1").has_value());
  EXPECT_TRUE(compare_versions("0.1.1.", "0.1.1").has_value());
  const auto bad = compare_versions("0.2.0", "0.1.1");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(),
            "native library version mismatch: loaded transcribe library is 0.2.0, but these bindings were generated "
            "for 0.1.1 (base versions must match pre-1.0)");
  EXPECT_TRUE(check_native_version().has_value());
}

TEST(BindingLog, BridgeTrimsNewlinesAndMapsLevels) {
  std::vector<std::pair<LogLevel, std::string>> got;
  set_app_logger({[](LogLevel l, std::string_view target) { return l != LogLevel::Debug && target == "transcribe_cpp::logging"; },
                  [&](LogLevel l, std::string_view, std::string_view m) { got.emplace_back(l, std::string(m)); }});
  log_bridge(2, "two newlines\n\n", nullptr);
  log_bridge(4, "filtered", nullptr);
  log_bridge(0, "dropped", nullptr);
  log_bridge(6, "dropped", nullptr);
  log_bridge(5, "bad \xFF byte", nullptr);
  log_bridge(3, nullptr, nullptr);
  set_app_logger({});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, LogLevel::Warn);
  EXPECT_EQ(got[0].second, "two newlines");
  EXPECT_EQ(got[1].first, LogLevel::Info);
  EXPECT_EQ(got[1].second, "bad \xEF\xBF\xBD byte");
}

TEST(BindingLoad, MissingFileAndInteriorNul) {
  transcribe_log_set(nullptr, nullptr);
  auto r = Model::load("/nonexistent/file.gguf", BackendKind::Cpu, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::ModelNotFound);
  EXPECT_EQ(r.error().text(), "model file not found: load /nonexistent/file.gguf: file not found (status 3)");
  auto nul = Model::load(std::string("a\0b", 3), BackendKind::Auto, 0);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, ErrorKind::InteriorNul);
}

class BindingModel : public testing::Test {
 protected:
  void SetUp() override {
    auto m = test::make_scripted_model();
    native = m.get();
    native->hypotheses = {"a", "a b", "a b"};
    model.emplace(m.release());
  }
  test::ScriptedModel* native = nullptr;
  std::optional<Model> model;
  std::vector<float> audio = std::vector<float>(160, 0.0f);
};

TEST_F(BindingModel, RunCollectsOwnedResult) {
  auto s = model->new_session({});
  ASSERT_TRUE(s.has_value());
  auto r = s->run(audio, {});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text, "run of 160");
  EXPECT_EQ(r->words.size(), 2u);
  EXPECT_EQ(r->words[1].text, "of");
  EXPECT_EQ(r->tokens[0].id, 7);
  EXPECT_EQ(r->timestamps, 2u);
  EXPECT_FALSE(r->detected_language.has_value());
  EXPECT_FLOAT_EQ(r->timings.load_ms, 2.5f);
  const auto caps = model->capabilities();
  EXPECT_EQ(caps.languages, (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(caps.streaming, 1);
  RunOptions bad;
  bad.language = std::string("e\0n", 3);
  auto e = s->run(audio, bad);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, ErrorKind::InteriorNul);
  EXPECT_EQ(native->runs, 1);  // refused before any native call
  RunOptions unknown;
  unknown.language = "xx";
  EXPECT_EQ(s->run(audio, unknown).error().text(), "unsupported request: run: unsupported language (status 10)");
}

TEST_F(BindingModel, OneStreamPerModelAndRunsRefusedWhileOpen) {
  auto s1 = model->new_session({});
  auto s2 = model->new_session({});
  ASSERT_TRUE(s1 && s2);
  auto stream = s1->begin_stream({});
  ASSERT_TRUE(stream.has_value());
  auto busy = s2->run(audio, {});
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().text(), "model busy: a stream is active on this model; finish or drop it before run()");
  auto second = s2->begin_stream({});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "model busy: a stream is already active on this model");
  ASSERT_TRUE(stream->feed(audio).has_value());
  auto u = stream->feed(audio);
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(u->changed);
  EXPECT_EQ(stream->text().text, "a b");
  auto fin = stream->finalize();
  ASSERT_TRUE(fin.has_value());
  EXPECT_TRUE(fin->final);
  EXPECT_EQ(stream->text().committed, "a b");
  EXPECT_TRUE(s2->run(audio, {}).has_value());
}

TEST_F(BindingModel, FailedFinalizeStillFreesTheModel) {
  auto s = model->new_session({});
  auto stream = s->begin_stream({});
  ASSERT_TRUE(stream.has_value());
  native->feed_status = TRANSCRIBE_ERR_BACKEND;
  auto f = stream->feed(audio);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().text(), "backend error: stream feed: backend error (status 8)");
  auto fin = stream->finalize();  // the stream failed: finalize is refused
  ASSERT_FALSE(fin.has_value());
  EXPECT_EQ(fin.error().kind, ErrorKind::InvalidArgument);
  EXPECT_TRUE(s->run(audio, {}).has_value());
}

TEST_F(BindingModel, DroppingAnOpenStreamResetsIt) {
  auto s = model->new_session({});
  {
    auto stream = s->begin_stream({});
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(stream->feed(audio).has_value());
  }
  EXPECT_TRUE(s->run(audio, {}).has_value());
  auto again = s->begin_stream({});
  ASSERT_TRUE(again.has_value());
  again->reset();
  EXPECT_FALSE(again->active());
  EXPECT_TRUE(s->run(audio, {}).has_value());
}

TEST_F(BindingModel, AbortFlagStopsTheRunWithItsPartialResult) {
  auto s = model->new_session({});
  auto flag = std::make_shared<std::atomic<bool>>(false);
  s->set_abort_flag(flag);
  EXPECT_TRUE(s->run(audio, {}).has_value());
  flag->store(true);
  auto r = s->run(audio, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::Aborted);
  EXPECT_EQ(r.error().text(), "operation aborted: run: aborted by callback (status 13)");
  ASSERT_NE(r.error().partial, nullptr);
  EXPECT_EQ(r.error().partial->text, "run of 160");
}

TEST(BindingRun, SampleCountLimit) {
  auto m = test::make_scripted_model();
  Model model(m.release());
  auto s = model.new_session({});
  const float one = 0.0f;
  auto r = s->run(std::span<const float>(&one, size_t(1) << 31), {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "invalid argument: length 2147483648 exceeds i32::MAX");
}

TEST(BindingDevices, ListMatchesTheEngine) {
  const auto devices = backend_devices();
  EXPECT_EQ(static_cast<int32_t>(devices.size()), transcribe_backend_device_count());
}

}  // namespace
}  // namespace transcribe::binding
