// Wire names of the speech engine choice.
#include "core/catalog/engine.h"

namespace vireth::catalog {

wire::Status read_value(const wire::Json& j, SpeechEngineChoice& out) {
  return wire::read_enum_value(j, out, kSpeechEngineChoiceNames);
}

std::string_view wire_name(SpeechEngineChoice v) {
  return wire::written_name(static_cast<int>(v), kSpeechEngineChoiceNames);
}

wire::OrderedJson write_value(SpeechEngineChoice v, wire::FloatForm) { return std::string(wire_name(v)); }

}  // namespace vireth::catalog
