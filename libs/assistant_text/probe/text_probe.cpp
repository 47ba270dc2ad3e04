// The probe registry, option checks and usage (see the header).
#include "assistant_text/probe/text_probe.h"

#include <charconv>

namespace vireth::text::probe {
namespace {

template <typename T>
std::optional<T> read_value(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const ProbeOption* find_option(const ProbeFunction& f, std::string_view name) {
  for (const ProbeOption& o : f.options)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

std::optional<std::int64_t> ProbeArgs::integer(std::string_view name) const {
  const auto t = text(name);
  return t ? read_value<std::int64_t>(*t) : std::nullopt;
}

std::optional<double> ProbeArgs::number(std::string_view name) const {
  const auto t = text(name);
  return t ? read_value<double>(*t) : std::nullopt;
}

std::optional<std::string> ProbeArgs::text(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ProbeArgs::texts(std::string_view name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

bool ProbeArgs::flag(std::string_view name) const { return values_.contains(name); }

std::expected<void, std::string> ProbeArgs::add(const ProbeOption& option, std::string value) {
  if (option.kind == OptionKind::Integer && !read_value<std::int64_t>(value))
    return std::unexpected("--" + std::string(option.name) + " takes a whole number, not \"" + value + "\"");
  if (option.kind == OptionKind::Number && !read_value<double>(value))
    return std::unexpected("--" + std::string(option.name) + " takes a number, not \"" + value + "\"");
  values_[std::string(option.name)].push_back(std::move(value));
  return {};
}

std::vector<ProbeFunction> probe_functions() {
  std::vector<ProbeFunction> all;
  for (const auto module : {evaluate_probes(), shape_probes(), fold_probes(), talk_probes(), ask_text_probes(),
                            vetting_probes(), talk2_probes(), answer_table_probes(), screen_probes()}) {
    all.insert(all.end(), module.begin(), module.end());
  }
  return all;
}

ProbeResult run_probe(std::string_view name, std::string_view text, std::span<const std::string> options) {
  return run_probe_of(probe_functions(), name, text, options);
}

ProbeResult run_probe_of(std::span<const ProbeFunction> functions, std::string_view name, std::string_view text,
                         std::span<const std::string> options) {
  for (const ProbeFunction& f : functions) {
    if (f.name != name) continue;
    ProbeArgs args;
    for (std::size_t i = 0; i < options.size(); ++i) {
      std::string_view word = options[i];
      if (!word.starts_with("--")) return std::unexpected("expected an option, not \"" + std::string(word) + "\"");
      word.remove_prefix(2);
      std::optional<std::string> value;
      if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
        value = std::string(word.substr(eq + 1));
        word = word.substr(0, eq);
      }
      const ProbeOption* option = find_option(f, word);
      if (!option) return std::unexpected(std::string(name) + " has no option --" + std::string(word));
      if (option->kind == OptionKind::Flag) {
        if (value) return std::unexpected("--" + std::string(word) + " takes no value");
        value = "";
      } else if (!value) {
        if (i + 1 >= options.size()) return std::unexpected("--" + std::string(word) + " needs a value");
        value = options[++i];
      }
      if (auto added = args.add(*option, std::move(*value)); !added) return std::unexpected(added.error());
    }
    return f.run(text, args);
  }
  return std::unexpected("no text function named \"" + std::string(name) + "\"");
}

std::string probe_usage() { return probe_usage_of(probe_functions(), "textprobe"); }

std::string probe_usage_of(std::span<const ProbeFunction> functions, std::string_view program) {
  std::string out = "usage: " + std::string(program) + " <function> <text> [options]\n\nfunctions:\n";
  for (const ProbeFunction& f : functions) {
    out += "  " + std::string(f.name) + " <" + std::string(f.takes) + ">";
    for (const ProbeOption& o : f.options) {
      out += " [--" + std::string(o.name);
      if (o.kind != OptionKind::Flag) (out += ' ') += o.meaning;
      out += "]";
    }
    out += "\n";
  }
  return out;
}

}  // namespace vireth::text::probe
