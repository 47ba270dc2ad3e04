// Tests of event names, delivery to every sink, key order of payloads and the recording sink.
#include <thread>

#include <gtest/gtest.h>

#include "core/events/events.h"

namespace vireth::events {
namespace {

class FailingSink final : public Sink {
 public:
  std::expected<void, std::string> deliver(const Event&) override { return std::unexpected(std::string("window closed")); }
};

TEST(EventNames, OnlyKebabCase) {
  for (auto good : {"models-updated", "model-download-progress", "a1-b2", "x"}) EXPECT_TRUE(is_kebab_case(good)) << good;
  for (auto bad : {"", "Models-updated", "models_updated", "-a", "a-", "a--b", "a b"}) EXPECT_FALSE(is_kebab_case(bad)) << bad;
}

TEST(EventBus, DeliversToEverySinkInDeclaredKeyOrder) {
  EventBus bus;
  EXPECT_EQ(bus.emit("models-updated", nullptr).error(), "no event sink");
  auto a = std::make_shared<RecordingSink>();
  auto b = std::make_shared<RecordingSink>();
  bus.add_sink(a);
  bus.add_sink(b);
  Payload p;
  p["model_id"] = "m";
  p["downloaded"] = 5;
  p["total"] = 10;
  p["percentage"] = 50.0;
  ASSERT_TRUE(bus.emit("model-download-progress", p));
  ASSERT_TRUE(bus.emit_to("answer_card", "answer-card-key-result", Payload::array({"insert", true})));
  ASSERT_EQ(a->events().size(), 2u);
  EXPECT_EQ(a->events()[0].payload.dump(), R"({"model_id":"m","downloaded":5,"total":10,"percentage":50.0})");
  EXPECT_EQ(a->events()[1].window, "answer_card");
  EXPECT_EQ(b->count("model-download-progress"), 1u);
  EXPECT_FALSE(bus.emit("Bad_Name", nullptr));
  bus.remove_sink(b);
  ASSERT_TRUE(bus.emit("models-updated", nullptr));
  EXPECT_EQ(b->events().size(), 2u);
  EXPECT_EQ(a->named("models-updated").size(), 1u);
}

TEST(EventBus, ReportsAFailingSinkButStillDeliversToTheOthers) {
  EventBus bus;
  auto rec = std::make_shared<RecordingSink>();
  bus.add_sink(std::make_shared<FailingSink>());
  bus.add_sink(rec);
  EXPECT_EQ(bus.emit("model-deleted", "id").error(), "window closed");
  EXPECT_EQ(rec->count("model-deleted"), 1u);
}

TEST(RecordingSink, WaitsForEventsFromOtherThreads) {
  EventBus bus;
  auto rec = std::make_shared<RecordingSink>();
  bus.add_sink(rec);
  std::jthread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)bus.emit("models-updated", nullptr);
  });
  EXPECT_TRUE(rec->wait_for("models-updated", 1, std::chrono::seconds(5)));
  EXPECT_FALSE(rec->wait_for("models-updated", 2, std::chrono::milliseconds(30)));
}

}  // namespace
}  // namespace vireth::events
