// Simulated applications with an accessibility tree, read from JSON (see sim_desktop.h).
#include <nlohmann/json.hpp>

#include "common/utf16.h"
#include "platform/sim_desktop.h"

namespace vireth::platform {

namespace {

using nlohmann::json;

std::expected<void, std::string> add_tree_node(SimApp& app, const json& j, int parent, const std::string& path) {
  if (!j.is_object()) return std::unexpected(path + ": a node must be an object");
  const int index = static_cast<int>(app.nodes.size());
  SimNode node;
  node.parent = parent;
  node.role = j.value("role", "");
  node.subrole = j.value("subrole", "");
  if (j.contains("classes")) node.classes = j.at("classes").get<std::vector<std::string>>();
  if (j.contains("characters")) node.characters = j.at("characters").get<std::int64_t>();
  if (j.contains("frame")) {
    const auto f = j.at("frame").get<std::vector<double>>();
    if (f.size() != 4) return std::unexpected(path + ": a frame is [x, y, width, height]");
    node.frame = ElementFrame{f[0], f[1], f[2], f[3]};
  }
  if (j.contains("value")) node.value = j.at("value").get<double>();
  if (j.contains("attributes")) node.strings = j.at("attributes").get<std::map<std::string, std::string>>();
  if (j.contains("text")) {
    SimField f;
    f.role = node.role;
    f.subrole = node.subrole;
    const auto piece = text_units::to_utf16(j.at("text").get<std::string>());
    const auto repeat = j.value("repeat", 1);
    if (repeat < 0) return std::unexpected(path + ": repeat must not be negative");
    for (int i = 0; i < repeat; ++i) f.value += piece;
    f.anchor = j.value("caret", static_cast<std::int64_t>(f.value.size()));
    f.focus = f.anchor + j.value("selection", std::int64_t{0});
    if (f.anchor < 0 || f.focus > static_cast<std::int64_t>(f.value.size())) {
      return std::unexpected(path + ": the selection lies outside the text");
    }
    node.field = static_cast<int>(app.fields.size());
    app.fields.push_back(std::move(f));
  }
  if (j.value("focused", false)) {
    app.focused_node = index;
    app.focused = node.field;
  }
  app.nodes.push_back(std::move(node));
  if (parent >= 0) app.nodes[static_cast<std::size_t>(parent)].children.push_back(index);
  if (j.contains("children")) {
    const auto& kids = j.at("children");
    if (!kids.is_array()) return std::unexpected(path + ": children must be a list");
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (auto r = add_tree_node(app, kids[i], index, path + "/" + std::to_string(i)); !r) return r;
    }
  }
  return {};
}

}  // namespace

std::expected<SimApp, std::string> sim_app_from_json(std::string_view text) {
  try {
    const json j = json::parse(text);
    SimApp app;
    app.pid = j.value("pid", 0);
    app.app_id = j.value("app_id", "");
    app.name = j.value("name", "");
    if (j.contains("title")) app.window_title = j.at("title").get<std::string>();
    if (j.contains("hidden")) app.hidden = j.at("hidden").get<bool>();
    app.reply_ms = j.value("reply_ms", 0);
    app.window_number = j.value("window_number", std::int64_t{0});
    app.focused = -1;
    if (j.contains("window")) {
      if (auto r = add_tree_node(app, j.at("window"), -1, "window"); !r) return std::unexpected(r.error());
    }
    return app;
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace vireth::platform
