// Machine facts: processor name tidying, cached memory size, machine key.
#include "core/machine_facts/machine_facts.h"

#include <vector>

namespace vireth::machine_facts {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void remove_all(std::string& text, std::string_view pattern) {
  std::string out;
  std::size_t start = 0;
  for (auto pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, start)) {
    out.append(text, start, pos - start);
    start = pos + pattern.size();
  }
  out.append(text, start);
  text = std::move(out);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string tidy_cpu_brand(std::string_view raw) {
  std::string text(raw);
  for (std::string_view p : {"(R)", "(r)", "(TM)", "(tm)", "(C)", "\u00ae", "\u2122"}) remove_all(text, p);
  for (std::string_view cut : {" @ ", " with "}) {
    if (const auto pos = text.find(cut); pos != std::string::npos) text.resize(pos);
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    if (j > i) {
      std::string word = text.substr(i, j - i);
      const auto lowered = lower_ascii(word);
      if (lowered != "processor" && lowered != "cpu") words.push_back(std::move(word));
    }
    i = j;
  }
  std::string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  if (const auto blank = joined.rfind(' '); blank != std::string::npos) {
    if (lower_ascii(std::string_view(joined).substr(blank + 1)).ends_with("-core")) joined.resize(blank);
  }
  return joined;
}

ComputerFacts::ComputerFacts(const platform::Machine& machine, std::string app_version)
    : machine_(machine), app_version_(std::move(app_version)) {}

std::optional<std::string> ComputerFacts::cpu_brand_string() const {
  const auto raw = machine_.cpu_brand();
  if (!raw || raw->empty()) return std::nullopt;
  return tidy_cpu_brand(*raw);
}

std::optional<std::uint32_t> ComputerFacts::physical_cpu_count() const { return machine_.physical_cores(); }

std::uint32_t ComputerFacts::online_processors() const { return machine_.online_processors(); }

std::optional<std::uint64_t> ComputerFacts::memory_bytes() const {
  std::call_once(memory_once_, [&] { memory_ = machine_.memory_bytes(); });
  return memory_;
}

const std::string& ComputerFacts::machine_key() const {
  std::call_once(key_once_, [&] {
    const auto brand = machine_.cpu_brand();
    const auto cores = machine_.physical_cores();
    const auto memory = memory_bytes();
    key_ = app_version_ + " " + std::string(machine_.os_name()) + "-" + std::string(machine_.arch()) + " cpu " +
           (brand && !brand->empty() ? *brand : "?") + " cores " + (cores ? std::to_string(*cores) : "?") + "/" +
           std::to_string(machine_.online_processors()) + " mem " + (memory ? std::to_string(*memory) : "?");
  });
  return key_;
}

std::string ComputerFacts::editor_speed_key(std::string_view model_id) const {
  return machine_key() + " model " + std::string(model_id);
}

const std::optional<std::string>& ComputerFacts::os_version() const {
  std::call_once(version_once_, [&] { version_ = machine_.os_version(); });
  return version_;
}

platform::OsFamily ComputerFacts::os_family() const { return machine_.os_family(); }

std::string ComputerFacts::os_product_name() const { return machine_.os_product_name(); }

}  // namespace vireth::machine_facts
