// Rows of commands whose owner is not part of this build yet. Each row carries the command's full
// declaration (name, task, result form, arguments, result); its body decodes the declared
// arguments as every command does and then answers what the declaration allows without an
// owner: a "nothing" or plain command its empty value (null, false, 0, "", an empty list), a
// command with an error form the error "<command>: not available in this build".
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/bridge/arguments.h"
#include "core/bridge/dispatcher.h"

namespace vireth::commands {

// "<command>: not available in this build".
std::string not_available(std::string_view command);

// Decodes each "key: type" of `declared` from the call in order; the first refusal, or none.
// Named types are only required to be present (or absent when "or null").
wire::Status decode_declared(const Arguments& arguments, std::string_view declared);

// Defines the command `name`: decodes its declared arguments (the standard refusals), binds the
// service of `type` and hands both to `name##_body(service, arguments)`.
#define VIRETH_DECLARED_COMMAND(name, declared, type, key)                                                 \
  wire::Result<wire::OrderedJson> name(const ::vireth::commands::Arguments& a) {                          \
    if (auto decoded = ::vireth::commands::decode_declared(a, declared); !decoded)                        \
      return std::unexpected(decoded.error());                                                           \
    VIRETH_SERVICE(c, type, key);                                                                        \
    return name##_body(c, a);                                                                            \
  }

// The empty value of a plain result's type words: "boolean" false, a number 0, "string" "",
// "list of X" [], "X or null" and a named type null.
wire::OrderedJson empty_value(std::string_view result);

// The body of a stand-in row.
wire::Result<wire::OrderedJson> answer_stand_in(const Arguments& arguments, const CommandRow& row);

namespace detail {
template <const auto& Rows, std::size_t I>
wire::Result<wire::OrderedJson> run_stand_in(const Arguments& arguments) {
  return answer_stand_in(arguments, Rows[I]);
}
template <const auto& Rows, std::size_t... I>
constexpr std::array<CommandRow, sizeof...(I)> with_stand_in_bodies(std::index_sequence<I...>) {
  return {[] {
    CommandRow row = Rows[I];
    row.run = &run_stand_in<Rows, I>;
    return row;
  }()...};
}
}  // namespace detail

// The rows of `Rows` (declarations whose `run` is left empty) with stand-in bodies.
template <const auto& Rows>
constexpr auto stand_in_rows() {
  return detail::with_stand_in_bodies<Rows>(std::make_index_sequence<std::size(Rows)>());
}

}  // namespace vireth::commands
