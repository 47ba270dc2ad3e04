// The kept download on disk.
#include "startup/auto_update/kept_download.h"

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

std::optional<std::string> take_kept_download(const fs::path& download_folder, std::string_view version,
                                              const std::function<bool(std::string_view bytes)>& verify) {
  const auto record = read_saved_record(download_folder);
  if (!record || record->version != version) return std::nullopt;
  auto bytes = files::read_file_text(download_folder / std::string(kDownloadFile));
  if (bytes && bytes->size() == record->len && model_download::sha256_of_bytes(*bytes) == record->sha256 && verify(*bytes)) {
    return bytes;
  }
  VIRETH_INFO(kAutoUpdateTarget, "Auto update: the download kept on disk no longer matches; deleted");
  remove_kept_download(download_folder);
  return std::nullopt;
}

void keep_download(const fs::path& download_folder, std::string_view version, std::string_view bytes) {
  remove_kept_download(download_folder);
  wire::Status kept = files::make_private_folder(download_folder);
  if (kept) kept = write_then_rename(download_folder, kDownloadFile, bytes);
  if (kept) {
    wire::OrderedJson record;
    record["version"] = version;
    record["len"] = static_cast<std::uint64_t>(bytes.size());
    record["sha256"] = model_download::sha256_of_bytes(bytes);
    kept = write_then_rename(download_folder, kSavedRecordFile, record.dump());
  }
  if (!kept) VIRETH_INFO(kAutoUpdateTarget, "Auto update: keeping the download on disk failed ({})", kept.error());
}

}  // namespace vireth::auto_update
