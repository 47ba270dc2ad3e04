// Wire forms and type descriptions of the live-transcription events.
#include "transcription/transcription_manager/stream_events.h"

namespace vireth::transcription {

namespace {

constexpr const char* kSource = "src/transcription/transcription_manager/stream_events.h";

std::string_view phase_name(StreamPhase phase) { return phase == StreamPhase::Listening ? "listening" : "working"; }
std::string_view kind_name(StreamWorkKind kind) {
  return kind == StreamWorkKind::Transcribing ? "transcribing" : "polishing";
}

commands::TypeExpr describe_enum(commands::TypeMap& map, const std::string& name, const std::string& doc,
                                 std::vector<commands::VariantEntry> variants) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](commands::TypeMap&) {
    return commands::NamedType{name, doc, std::nullopt, key, kSource,
                               commands::EnumShape{name, key, std::move(variants)}};
  });
}

commands::TypeExpr describe_record(commands::TypeMap& map, const std::string& name, const std::string& doc,
                                   const std::function<std::vector<commands::FieldEntry>(commands::TypeMap&)>& fields) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](commands::TypeMap& m) {
    return commands::NamedType{name, doc, std::nullopt, key, kSource, commands::RecordShape{name, fields(m)}};
  });
}

}  // namespace

events::Payload stream_text_payload(const StreamTextEvent& event) {
  events::Payload payload = events::Payload::object();
  payload["committed"] = event.committed;
  payload["tentative"] = event.tentative;
  return payload;
}

events::Payload stream_phase_payload(const StreamPhaseEvent& event) {
  events::Payload payload = events::Payload::object();
  payload["phase"] = phase_name(event.phase);
  if (event.kind) payload["kind"] = kind_name(*event.kind);
  return payload;
}

void describe_stream_types(commands::TypeMap& map) {
  using commands::FieldEntry;
  using commands::Primitive;
  const auto text = commands::primitive(Primitive::String);
  describe_record(map, "StreamTextEvent",
                  "Live transcription snapshot emitted to the overlay during a streaming run.\n"
                  "`committed` is the append-only, flicker-free prefix; `tentative` is the\n"
                  "volatile suffix the model may still rewrite.",
                  [&](commands::TypeMap&) {
                    return std::vector<FieldEntry>{{"committed", false, false, std::nullopt, "", text},
                                                   {"tentative", false, false, std::nullopt, "", text}};
                  });
  const auto phase = describe_enum(
      map, "StreamPhase", "Phase of the streaming overlay card, emitted to drive its UI state.",
      {{"listening",
        "Receiving audio or live text, or waiting for the stream to begin. The core never emits this phase: the "
        "overlay page starts in it and the core only emits transitions away from it.",
        std::nullopt, false},
       {"working", "Finalizing or post-processing — show a spinner.", std::nullopt, false}});
  const auto kind = describe_enum(map, "StreamWorkKind",
                                  "Semantic kind of \"working\" phase, used to localize the spinner label.",
                                  {{"transcribing", "", std::nullopt, false}, {"polishing", "", std::nullopt, false}});
  describe_record(map, "StreamPhaseEvent", "Emitted to switch the streaming overlay to a working spinner.",
                  [&](commands::TypeMap&) {
                    return std::vector<FieldEntry>{
                        {"phase", false, false, std::nullopt, "", phase},
                        {"kind", true, false, std::nullopt, "Present only when `phase` is `Working`.",
                         commands::nullable(kind)}};
                  });
}

}  // namespace vireth::transcription
