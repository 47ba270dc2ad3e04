// Dated copies of the settings store file, with the API keys blanked, and their pruning.
#include "core/settings/backup.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/private_files/private_files.h"
#include "core/settings/store.h"

namespace vireth::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kApiKeysField = "post_process_api_keys";

// The key map's position in the record's array form.
std::size_t api_keys_position() {
  static const std::size_t position = [] {
    const auto keys = app_settings_keys();
    return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), kApiKeysField) - keys.begin());
  }();
  return position;
}

// One open object or array of the text being scanned.
struct Frame {
  bool object = false;
  bool record = false;        // the record stored under "settings"
  bool secret = false;        // the key map, or anything inside it
  bool expecting_name = true;  // objects: the next string is a member name
  std::string name;           // objects of the two outer levels: the latest member name
  std::size_t index = 0;      // arrays: the position of the current element
};

// One past the closing quote of the string token that starts at `at`; the text's end when the
// token is not closed.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// A member name as the store's reader sees it (escapes decoded); the raw bytes between the
// quotes when the token does not decode.
std::string member_name(std::string_view token) {
  const auto parsed = wire::Json::parse(token, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  return std::string(token.substr(1, token.size() >= 2 ? token.size() - 2 : 0));
}

// "<name>.bak-" followed by "%Y%m%d-%H%M%S".
bool is_backup_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const auto stamp = name.substr(prefix.size());
  if (stamp.size() != 15 || stamp[8] != '-') return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
  }
  return true;
}

}  // namespace

std::string backup_time_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string blank_api_keys(std::string_view text) {
  if (!wire::Json::accept(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::vector<Frame> frames;
  // Whether the value that starts here is the key map, or lies inside it.
  const auto at_secret = [&] {
    if (frames.empty()) return false;
    const Frame& f = frames.back();
    if (f.secret) return true;
    if (!f.record) return false;
    return f.object ? f.name == kApiKeysField : f.index == api_keys_position();
  };
  const auto at_record = [&] { return frames.size() == 1 && frames[0].object && frames[0].name == kStoreKey; };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      const auto token = text.substr(i, end - i);
      if (!frames.empty() && frames.back().object && frames.back().expecting_name) {
        if (frames.size() <= 2) frames.back().name = member_name(token);
        out += token;
      } else {
        out += at_secret() ? std::string_view("\"\"") : token;
      }
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      Frame f;
      f.object = c == '{';
      f.secret = at_secret();
      f.record = !f.secret && at_record();
      frames.push_back(std::move(f));
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      frames.pop_back();
    } else if (c == ':' && !frames.empty() && frames.back().object) {
      frames.back().expecting_name = false;
    } else if (c == ',' && !frames.empty()) {
      if (frames.back().object) frames.back().expecting_name = true;
      else ++frames.back().index;
    }
    out += c;
    ++i;
  }
  return out;
}

std::expected<std::optional<fs::path>, std::string> backup_settings_store(const fs::path& store_file,
                                                                          std::string_view stamp) {
  std::error_code ec;
  if (!fs::exists(store_file, ec)) return std::optional<fs::path>{};
  const auto content = files::read_file_text(store_file);
  if (!content) return std::unexpected(store_file.string() + ": cannot be read");

  fs::path copy = store_file;
  copy += ".bak-" + std::string(stamp);
  if (auto written = files::write_private_file(copy, blank_api_keys(*content)); !written)
    return std::unexpected(written.error());
  return std::optional<fs::path>{copy};
}

std::vector<fs::path> settings_backups(const fs::path& store_file) {
  const std::string prefix = store_file.filename().string() + ".bak-";
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(store_file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (is_backup_name(it->path().filename().string(), prefix) && it->symlink_status(type_ec).type() == fs::file_type::regular)
      found.push_back(it->path());
  }
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return found;
}

std::vector<std::string> prune_settings_backups(const fs::path& store_file) {
  const auto found = settings_backups(store_file);
  std::vector<std::string> problems;
  for (std::size_t i = 0; i + kBackupsKept < found.size(); ++i) {
    std::error_code ec;
    if (!fs::remove(found[i], ec) && ec) problems.push_back(found[i].string() + ": " + ec.message());
  }
  return problems;
}

std::vector<std::string> tidy_settings_backups(const fs::path& store_file) {
  std::vector<std::string> problems;
  for (const auto& copy : settings_backups(store_file)) {
    const auto text = files::read_file_text(copy);
    if (!text) {
      problems.push_back(copy.string() + ": cannot be read");
      continue;
    }
    const auto blanked = blank_api_keys(*text);
    if (blanked == *text) continue;
    if (auto written = files::write_private_file_atomically(copy, blanked); !written) problems.push_back(written.error());
  }
  const auto pruned = prune_settings_backups(store_file);
  problems.insert(problems.end(), pruned.begin(), pruned.end());
  return problems;
}

}  // namespace vireth::settings
