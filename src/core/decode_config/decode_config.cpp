// Engine choice to model, language support, decode threads, fastest configuration, cost model.
#include "core/decode_config/decode_config.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/catalog/catalog.h"

namespace vireth::decode_config {
namespace {

constexpr double kShortClip = 8.0;
constexpr double kClipDifference = 11.6;  // 19.6 s - 8 s

bool same_language(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view x) { return x == "nb" ? std::string_view("no") : x; };
  return norm(a) == norm(b);
}

}  // namespace

std::string language_base(std::string_view language) {
  std::string base(language.substr(0, language.find_first_of("-_")));
  for (char& c : base) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return base;
}

bool engine_supports_language(int engine, std::string_view language) {
  const auto base = language_base(language);
  if (base.empty() || base == "en" || base == "auto") return true;
  if (engine == 0 || engine == 1) return false;
  const auto* streaming = catalog::catalog_model_by_id(kStreamingModel);
  if (!streaming) return false;
  return std::any_of(streaming->languages.begin(), streaming->languages.end(),
                     [&](std::string_view l) { return same_language(language_base(l), base); });
}

std::optional<std::string> model_id_for_speech_engine(catalog::SpeechEngineChoice choice, std::string_view language) {
  using catalog::SpeechEngineChoice;
  switch (choice) {
    case SpeechEngineChoice::English: return std::string(kEnglishModel);
    case SpeechEngineChoice::EnglishLight: return std::string(kEnglishLightModel);
    case SpeechEngineChoice::ManyLanguages: return std::string(kStreamingModel);
    case SpeechEngineChoice::ManyLanguagesExtended: return std::string(kExtendedModel);
    case SpeechEngineChoice::Custom: return std::nullopt;
    case SpeechEngineChoice::Automatic: break;
  }
  std::string_view candidate = kExtendedModel;
  if (engine_supports_language(0, language)) candidate = kEnglishModel;
  else if (engine_supports_language(2, language)) candidate = kStreamingModel;
  const auto* entry = catalog::catalog_model_by_id(candidate);
  if (!entry || !entry->offered_here) return std::string(kEnglishModel);
  return std::string(candidate);
}

std::uint32_t default_decode_threads(std::uint32_t online, std::optional<std::uint32_t> physical) {
  if (online == 0) online = 1;
  const std::uint32_t cap = (physical && *physical != 0) ? std::min(online, *physical) : online;
  const std::uint32_t spare = online < 5 ? online - 1 : online;
  return std::max<std::uint32_t>(1, std::min(spare, cap));
}

std::optional<std::size_t> pick_fastest_decode_cost(std::span<const DecodeCost> rows, std::int64_t default_threads) {
  auto valid = [](const DecodeCost& r) { return std::isfinite(r.short_s) && r.short_s > 0; };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (valid(rows[i]) && (!best || rows[i].short_s < rows[*best].short_s)) best = i;
  }
  if (!best) return std::nullopt;
  std::optional<std::size_t> def;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].cpu && rows[i].threads == default_threads) {
      def = i;
      break;
    }
  }
  if (!def || *def == *best || !valid(rows[*def])) return best;
  return rows[*best].short_s > 0.95 * rows[*def].short_s ? def : best;
}

CostModel cost_model(const DecodeCost& row) {
  const double slope = std::max((row.long_s - row.short_s) / kClipDifference, 0.0);
  return {row.short_s - kShortClip * slope, slope};
}

std::string describe_decode_costs(const DecodeCostTable& table) {
  std::string rows;
  for (const auto& row : table.configs) {
    if (!rows.empty()) rows += ", ";
    const auto model = cost_model(row);
    rows += fmt::format("{} {} threads {:.2f}/{:.2f} s ({:.3f} s + {:.4f} s/s)", row.backend, row.threads, row.short_s,
                        row.long_s, model.fixed, model.slope);
  }
  const std::string chosen = table.chosen < table.configs.size()
                                 ? fmt::format("{} {} threads", table.configs[table.chosen].backend,
                                               table.configs[table.chosen].threads)
                                 : "none";
  return fmt::format("{}; chosen {}", rows, chosen);
}

std::pair<double, double> median_and_p90(std::span<const double> values) {
  std::vector<double> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) {
    return std::strong_order(a, b) < 0;  // IEEE total order
  });
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  const std::size_t p90 = std::min(n - 1, static_cast<std::size_t>(std::floor(static_cast<double>(n) * 0.9)));
  return {median, sorted[p90]};
}

std::int32_t chosen_decode_threads(std::span<const DecodeCostTable> tables, std::string_view model_id,
                                   std::string_view backend) {
  for (const auto& table : tables) {
    if (table.model_id != model_id) continue;
    if (table.chosen >= table.configs.size()) return 0;
    const auto& row = table.configs[table.chosen];
    return row.backend == backend ? std::max(row.threads, 0) : 0;
  }
  return 0;
}

}  // namespace vireth::decode_config
