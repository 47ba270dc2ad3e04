// The description of BindingResponse.
#include "shortcuts/shortcut/bindings/binding_response.h"

#include "core/settings/type_descriptions.h"

namespace vireth::shortcut {

wire::OrderedJson to_json(const BindingResponse& response) {
  wire::OrderedJson j;
  j["success"] = response.success;
  j["binding"] = response.binding ? settings::write_value(*response.binding, wire::FloatForm::page) : wire::OrderedJson();
  j["error"] = response.error ? wire::OrderedJson(*response.error) : wire::OrderedJson();
  return j;
}

commands::TypeExpr describe_type_binding_response(commands::TypeMap& map) {
  using commands::Primitive;
  const auto key = commands::type_key("BindingResponse");
  return commands::register_type(map, key, [&](commands::TypeMap& m) {
    commands::RecordShape shape{
        "BindingResponse",
        {{"success", false, false, std::nullopt, "", commands::primitive(Primitive::Bool)},
         {"binding", false, false, std::nullopt, "", commands::nullable(settings::describe_type_shortcut_binding(m))},
         {"error", false, false, std::nullopt, "", commands::nullable(commands::primitive(Primitive::String))}}};
    return commands::NamedType{"BindingResponse", "", std::nullopt, key, "src/shortcuts/shortcut/bindings/binding_response.h",
                               std::move(shape)};
  });
}

}  // namespace vireth::shortcut
