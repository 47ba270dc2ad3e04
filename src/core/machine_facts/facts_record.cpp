// The page form of the facts record.
#include "core/machine_facts/facts_record.h"

namespace vireth::machine_facts {
namespace {

using wire::field;

constexpr std::array kMachineFacts = {
    field<&MachineFacts::processor>("processor"), field<&MachineFacts::cores>("cores"),
    field<&MachineFacts::memory_gb>("memory_gb"), field<&MachineFacts::system>("system"),
    field<&MachineFacts::free_gb>("free_gb"),     field<&MachineFacts::free_bytes>("free_bytes")};

}  // namespace

std::string_view wire_name(CheckVerdict verdict) {
  static constexpr std::string_view names[] = {"clear", "slow", "system_too_old", "needs_memory", "missing"};
  return names[static_cast<int>(verdict)];
}

wire::OrderedJson write_value(const MachineFacts& facts, wire::FloatForm form) {
  return wire::write_record(facts, kMachineFacts, form);
}

wire::OrderedJson write_value(const MachineCheck& check, wire::FloatForm form) {
  wire::OrderedJson out = wire::OrderedJson::object();
  out["facts"] = check.facts ? write_value(*check.facts, form) : wire::OrderedJson(nullptr);
  out["verdict"] = std::string(wire_name(check.verdict));
  out["low_space"] = check.low_space;
  return out;
}

}  // namespace vireth::machine_facts
