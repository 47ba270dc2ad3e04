// The kept download on disk.
#include "startup/auto_update/kept_download.h"

#include "core/json_wire/wire.h"
#include "startup/auto_update/shared.h"
#include "startup/auto_update/strict_json.h"
#include "core/logging/log.h"
#include "models/model_download_manager/sha256.h"
#include "core/private_files/private_files.h"

namespace vireth::auto_update {
namespace fs = std::filesystem;
namespace {

wire::Status read_len(const wire::Json& j, SavedRecord& r) {
  if (!j.is_number_unsigned()) return std::unexpected(std::string("len is not an unsigned number"));
  r.len = j.get<std::uint64_t>();
  return {};
}

constexpr std::array<wire::FieldSpec<SavedRecord>, 3> kSavedFields{
    wire::field<&SavedRecord::version>("version", wire::Absent::required),
    wire::FieldSpec<SavedRecord>{"len", wire::Absent::required, &read_len, nullptr},
    wire::field<&SavedRecord::sha256>("sha256", wire::Absent::required),
};

constexpr std::size_t kDigestBlock = std::size_t{1} << 20;

// Writes `bytes` under `name` with ".part" appended, then gives the file its name.
wire::Status write_then_rename(const fs::path& folder, std::string_view name, std::string_view bytes) {
  const auto file = folder / std::string(name);
  auto part = file;
  part += ".part";
  if (auto written = files::write_private_file(part, bytes); !written) return written;
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) return std::unexpected(file.string() + ": " + ec.message());
  return {};
}

fs::path partial_file(const fs::path& folder) { return folder / (std::string(kDownloadFile) + ".part"); }

}  // namespace

std::optional<SavedRecord> read_saved_record(const fs::path& download_folder) {
  const auto text = files::read_file_text(download_folder / std::string(kSavedRecordFile));
  if (!text) return std::nullopt;
  const auto value = parse_strict(*text);
  if (!value || !(value->is_object() || (value->is_array() && value->size() == 3))) return std::nullopt;
  auto record = wire::read_record(*value, "SavedRecord", kSavedFields, SavedRecord{});
  if (!record) return std::nullopt;
  return *record;
}

void remove_kept_download(const fs::path& download_folder) {
  std::error_code ec;
  fs::remove_all(download_folder, ec);
}

std::optional<fs::path> take_kept_download(const fs::path& download_folder, std::string_view version,
                                           const std::function<bool(const fs::path&)>& verify) {
  const auto record = read_saved_record(download_folder);
  if (!record || record->version != version) return std::nullopt;
  const auto package = download_folder / std::string(kDownloadFile);
  std::error_code ec;
  const auto size = fs::file_size(package, ec);
  if (!ec && fs::is_regular_file(fs::symlink_status(package, ec)) && size == record->len) {
    if (const auto digest = model_download::sha256_of_file(package, kDigestBlock); digest && *digest == record->sha256 &&
                                                                                    verify(package)) {
      return package;
    }
  }
  VIRETH_INFO(kAutoUpdateTarget, "Auto update: the download kept on disk no longer matches; deleted");
  remove_kept_download(download_folder);
  return std::nullopt;
}

std::expected<fs::path, std::string> start_download(const fs::path& download_folder) {
  remove_kept_download(download_folder);
  if (auto made = files::make_private_folder(download_folder); !made) return std::unexpected(made.error());
  return partial_file(download_folder);
}

fs::path keep_download(const fs::path& download_folder, std::string_view version) {
  const auto part = partial_file(download_folder);
  const auto package = download_folder / std::string(kDownloadFile);
  std::error_code ec;
  const auto size = fs::file_size(part, ec);
  wire::Status kept = ec ? wire::Status(std::unexpected(part.string() + ": " + ec.message())) : wire::Status();
  std::expected<std::string, std::string> digest = std::unexpected(std::string());
  if (kept) {
    digest = model_download::sha256_of_file(part, kDigestBlock);
    if (!digest) kept = std::unexpected(digest.error());
  }
  if (kept) {
    fs::rename(part, package, ec);
    if (ec) kept = std::unexpected(package.string() + ": " + ec.message());
  }
  if (kept) {
    wire::OrderedJson record;
    record["version"] = version;
    record["len"] = static_cast<std::uint64_t>(size);
    record["sha256"] = *digest;
    kept = write_then_rename(download_folder, kSavedRecordFile, wire::json_text(record));
  }
  if (!kept) {
    VIRETH_INFO(kAutoUpdateTarget, "Auto update: keeping the download on disk failed ({})", kept.error());
    return fs::exists(package, ec) ? package : part;
  }
  return package;
}

}  // namespace vireth::auto_update
