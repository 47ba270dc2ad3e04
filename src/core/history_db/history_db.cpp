// The history database opener and the vireth_fold SQL function.
#include "core/history_db/history_db.h"

#include <sqlite3.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/private_files/private_files.h"

namespace vireth::history_db {
namespace {

void fold_function(sqlite3_context* ctx, int, sqlite3_value** args) {
  switch (sqlite3_value_type(args[0])) {
    case SQLITE_NULL:
      sqlite3_result_null(ctx);
      return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
      const int size = sqlite3_value_bytes(args[0]);
      const auto folded = fold_text(std::string_view(text, static_cast<std::size_t>(size)));
      if (!folded) {
        sqlite3_result_error(ctx, "vireth_fold: the text is not valid UTF-8", -1);
        return;
      }
      sqlite3_result_text(ctx, folded->data(), static_cast<int>(folded->size()), SQLITE_TRANSIENT);
      return;
    }
    default:
      sqlite3_result_error(ctx, "vireth_fold: the argument must be text", -1);
  }
}

}  // namespace

void ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

std::optional<std::string> fold_text(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // fromUTF8 replaces invalid sequences with U+FFFD; a round trip tells them apart.
  std::string check;
  input.toUTF8String(check);
  if (check != text) return std::nullopt;
  const auto* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::UnicodeString decomposed = nfd->normalize(input, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString folded;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (c >= 0x300 && c <= 0x36F) continue;
    if (c < 0xC0) {
      folded.append(static_cast<UChar32>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    } else {
      icu::UnicodeString one(c);
      folded.append(one.toLower(icu::Locale::getRoot()));
    }
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

std::expected<Connection, SqliteError> open_history_db(const std::filesystem::path& path) {
  const auto name = path.string();
  std::error_code ec;
  if (!name.starts_with("file:") && !std::filesystem::exists(path, ec) &&
      std::filesystem::is_directory(path.has_parent_path() ? path.parent_path() : ".", ec)) {
    files::touch_private_file(path);  // the database and its journals then stay private
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(SqliteError{rc, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)});
  }
  const int reg = sqlite3_create_function_v2(db.get(), "vireth_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                             &fold_function, nullptr, nullptr, nullptr);
  if (reg != SQLITE_OK) return std::unexpected(SqliteError{reg, sqlite3_errmsg(db.get())});
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

}  // namespace vireth::history_db
