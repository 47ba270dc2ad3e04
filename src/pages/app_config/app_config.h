// The application context: the one read-only value, fixed when the program is built, from which
// the shell builds the running application: the configuration (product, version, identity, where
// the pages come from, the windows' labels and page paths, the scopes of the asset protocol and of
// the file and opener plugins, the shipped programs, the updater and deep-link settings), the
// package information, and the asset table with its script digests. The page permissions are
// lib/page_permissions.h.
//
// Thread rules: everything here is constant; every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pages/page_assets/asset_table.h"

namespace vireth::shell {

// A window the pages are shown in: its label and the path of its page in the asset table.
struct WindowPage {
  std::string_view label;
  std::string_view page;  // "/" is the main page
};

// An allow list and a deny list of patterns; a value matched by a deny pattern is refused even
// when an allow pattern matches it. Path patterns start with a folder variable ("$APPDATA",
// "$RESOURCE", "$DOCUMENT", "$DOWNLOAD", "$DESKTOP"); "**" is any number of folder levels, "*"
// any one name. URL patterns use "*" for any text.
struct Scope {
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string_view name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct Configuration {
  std::string_view product_name;
  std::string_view main_binary_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view dev_url;          // development builds only
  std::string_view frontend_dist;    // the page bundle folder, relative to the shell project
  std::span<const WindowPage> windows;
  bool asset_protocol = true;
  Scope asset_protocol_scope;
  Scope fs_scope;        // what the file plugin reads
  Scope fs_write_scope;  // what it writes: the data folder only
  Scope opener_scope;    // the addresses the opener opens (scope.h adds the rules for their form)
  Scope reveal_scope;    // the paths it shows in the file manager: the data folder's
  std::span<const std::string_view> bundle_icons;
  std::span<const std::string_view> sidecars;  // the first is the one the application starts
  // The JSON object of a plugin's settings ("updater", "deep-link"); null for any other name.
  nlohmann::ordered_json plugin(std::string_view name) const;
};

struct ApplicationContext {
  Configuration configuration;
  PackageInfo package;
  const page_assets::AssetTable* assets = nullptr;  // outlives the context (constant data)
};

// The context with `assets` inside. Made once by `run` before the application is built.
ApplicationContext generated_context(const page_assets::AssetTable& assets);

// The configuration alone (constant).
const Configuration& configuration();

// The content security policy every page of both page hosts carries: scripts only from the pages'
// own origin (their scheme and host) and with the asset table's script digests, requests
// (fetch, beacons, event streams, WebSockets) only to that origin, no frames, plugins, forms or
// base address; styles from the origin and inline (the toast and drag-region styles are set by
// the scripts), images and recordings also as data and blob addresses the pages make themselves.
std::string content_security_policy(const page_assets::AssetTable& assets);

}  // namespace vireth::shell
