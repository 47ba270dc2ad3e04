// Reading a settle reply and applying its candidate groups in two passes.
#include "dictation/guard/settle_reply.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "dictation/guard/settle_groups.h"
#include "dictation/guard/settle_spans.h"
#include "text/utf8_chars.h"

namespace vireth::guard {
namespace {

// The deepest nesting of arrays and objects, outside strings.
std::size_t json_depth(std::string_view s) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : s) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

bool inside_cut(const SettleEdit& e, const std::vector<SettleEdit>& accumulated) {
  for (const auto& a : accumulated) {
    if (a.text.empty() && a.start <= e.start && e.end <= a.end) return true;
  }
  return false;
}

// A group whose superseded stretches all lie inside accepted edits has its value change in place
// already: trying it again could only widen the accepted cut over words that edit kept.
bool regions_already_edited(const SettleGroup& group, const std::vector<SettleEdit>& accumulated) {
  if (group.regions.empty()) return false;
  return std::all_of(group.regions.begin(), group.regions.end(), [&](const ByteRange& r) {
    return std::any_of(accumulated.begin(), accumulated.end(),
                       [&](const SettleEdit& a) { return a.start <= r.first && r.second <= a.end; });
  });
}

}  // namespace

std::optional<SettleReply> parse_settle_reply(std::string_view content) {
  const auto trimmed = text::trim_white_space(content);
  if (trimmed.size() > kSettleReplyMaxBytes || json_depth(trimmed) > kSettleReplyMaxDepth) return std::nullopt;
  const auto json = nlohmann::json::parse(trimmed.begin(), trimmed.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object() || (!json.contains("changes") && !json.contains("remove"))) {
    return std::nullopt;
  }
  SettleReply reply;
  if (const auto it = json.find("changes"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_object()) continue;
      const auto from = item.find("from");
      const auto to = item.find("to");
      if (from == item.end() || to == item.end() || !from->is_string() || !to->is_string()) continue;
      reply.changes.push_back({from->get<std::string>(), to->get<std::string>()});
    }
  }
  if (const auto it = json.find("remove"); it != json.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_string()) reply.remove.push_back(item.get<std::string>());
    }
  }
  return reply;
}

std::expected<std::string, const char*> apply_settle_reply(std::string_view dictation, const SettleReply& reply,
                                                           bool strict) {
  const auto groups = build_settle_groups(dictation, reply);
  std::vector<SettleEdit> edits;
  std::vector<ByteRange> regions;
  std::vector<bool> used(groups.size(), false);
  bool accepted = false;
  const char* first_verdict = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (used[g] || regions_already_edited(groups[g], edits)) continue;
      for (const auto& option : groups[g].options) {
        if (option.empty()) break;
        if (!edits.empty() &&
            std::all_of(option.begin(), option.end(), [&](const SettleEdit& e) { return inside_cut(e, edits); })) {
          break;
        }
        auto trial_edits = edits;
        trial_edits.insert(trial_edits.end(), option.begin(), option.end());
        auto trial_regions = regions;
        trial_regions.insert(trial_regions.end(), groups[g].regions.begin(), groups[g].regions.end());
        const auto result = check_settle_spans(dictation, trial_edits, trial_regions, strict);
        if (!result) {
          if (!first_verdict) first_verdict = result.error();
          continue;
        }
        if (*result == dictation) continue;
        edits = std::move(trial_edits);
        regions = std::move(trial_regions);
        used[g] = true;
        accepted = true;
        break;
      }
    }
  }
  if (accepted) return check_settle_spans(dictation, edits, regions, strict);
  if (first_verdict && (!reply.changes.empty() || !reply.remove.empty())) return std::unexpected(first_verdict);
  return std::string(dictation);
}

}  // namespace vireth::guard
