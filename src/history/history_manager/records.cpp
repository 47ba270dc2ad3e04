// History records: JSON form, row mapping and type descriptions.
#include "history/history_manager/records.h"

#include <utility>

namespace vireth::history {
namespace {

using commands::FieldEntry;
using commands::NamedType;
using commands::Primitive;
using commands::RecordShape;
using commands::TypeExpr;
using commands::TypeMap;

constexpr std::string_view kRecordsSource = "src/history/history_manager/records.h";

template <class T>
Json or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

TypeExpr p(Primitive primitive) { return commands::primitive(primitive); }
TypeExpr opt(Primitive primitive) { return commands::nullable(commands::primitive(primitive)); }


}  // namespace

FieldEntry record_field(std::string name, TypeExpr type, std::string doc) {
  return FieldEntry{std::move(name), false, false, std::nullopt, std::move(doc), std::move(type)};
}

TypeExpr describe_record(TypeMap& map, std::string_view name, std::string doc, std::string_view source,
                         const std::function<std::vector<FieldEntry>(TypeMap&)>& fields) {
  const auto key = commands::type_key(name);
  return commands::register_type(map, key, [&](TypeMap& m) {
    return NamedType{std::string(name), doc, std::nullopt, key, std::string(source), RecordShape{std::string(name), fields(m)}};
  });
}

std::string select_entry_by_id_sql() {
  return "SELECT " + std::string(HISTORY_ENTRY_COLUMNS) + " FROM transcription_history WHERE id = ?1";
}

Result<HistoryEntry> entry_from_row(const Statement& s) {
  HistoryEntry e;
  std::string error;
  auto take = [&](auto result, auto& out) {
    if (!error.empty()) return;
    if (!result) {
      error = result.error();
      return;
    }
    out = std::move(*result);
  };
  take(s.integer("id"), e.id);
  take(s.text("file_name"), e.file_name);
  take(s.integer("timestamp"), e.timestamp);
  take(s.boolean("saved"), e.saved);
  take(s.text("title"), e.title);
  take(s.text("transcription_text"), e.transcription_text);
  take(s.optional_text("post_processed_text"), e.post_processed_text);
  take(s.optional_text("post_process_prompt"), e.post_process_prompt);
  take(s.optional_text("post_process_prompt_id"), e.post_process_prompt_id);
  take(s.boolean("post_process_requested"), e.post_process_requested);
  take(s.boolean("is_recovered"), e.is_recovered);
  take(s.optional_integer("audio_cleared_at"), e.audio_cleared_at);
  take(s.boolean("closed_by_user"), e.closed_by_user);
  take(s.boolean("scratched"), e.scratched);
  take(s.boolean("edited_by_voice"), e.edited_by_voice);
  take(s.optional_text("before_voice_edit"), e.before_voice_edit);
  take(s.optional_text("origin"), e.origin);
  take(s.optional_text("request"), e.request);
  take(s.optional_text("thread"), e.thread);
  take(s.optional_text("subject"), e.subject);
  if (!error.empty()) return std::unexpected(error);
  return e;
}

Json to_json(const HistoryEntry& e) {
  Json j;
  j["id"] = e.id;
  j["file_name"] = e.file_name;
  j["timestamp"] = e.timestamp;
  j["saved"] = e.saved;
  j["title"] = e.title;
  j["transcription_text"] = e.transcription_text;
  j["post_processed_text"] = or_null(e.post_processed_text);
  j["post_process_prompt"] = or_null(e.post_process_prompt);
  j["post_process_prompt_id"] = or_null(e.post_process_prompt_id);
  j["post_process_requested"] = e.post_process_requested;
  j["is_recovered"] = e.is_recovered;
  j["audio_cleared_at"] = or_null(e.audio_cleared_at);
  j["closed_by_user"] = e.closed_by_user;
  j["scratched"] = e.scratched;
  j["edited_by_voice"] = e.edited_by_voice;
  j["before_voice_edit"] = or_null(e.before_voice_edit);
  j["origin"] = or_null(e.origin);
  j["request"] = or_null(e.request);
  j["thread"] = or_null(e.thread);
  j["subject"] = or_null(e.subject);
  return j;
}

Json to_json(const HistoryUpdatePayload& payload) {
  Json j;
  std::visit(
      [&](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, HistoryUpdatePayload::Added>) {
          j["action"] = "added";
          j["entry"] = to_json(change.entry);
        } else if constexpr (std::is_same_v<T, HistoryUpdatePayload::Updated>) {
          j["action"] = "updated";
          j["entry"] = to_json(change.entry);
        } else if constexpr (std::is_same_v<T, HistoryUpdatePayload::Deleted>) {
          j["action"] = "deleted";
          j["id"] = change.id;
        } else {
          j["action"] = "toggled";
          j["id"] = change.id;
        }
      },
      payload.change);
  return j;
}

Json to_json(const PaginatedHistory& page) {
  Json entries = Json::array();
  for (const auto& e : page.entries) entries.push_back(to_json(e));
  Json j;
  j["entries"] = std::move(entries);
  j["has_more"] = page.has_more;
  return j;
}

Json to_json(const DictationStats& s) {
  Json j;
  j["words_today"] = s.words_today;
  j["words_this_week"] = s.words_this_week;
  j["words_this_month"] = s.words_this_month;
  j["words_all_time"] = s.words_all_time;
  j["current_streak_days"] = s.current_streak_days;
  j["longest_streak_days"] = s.longest_streak_days;
  j["is_at_risk"] = s.is_at_risk;
  j["just_reset"] = s.just_reset;
  j["most_productive_hour"] = or_null(s.most_productive_hour);
  j["has_enough_data_for_peak_hour"] = s.has_enough_data_for_peak_hour;
  j["hourly_word_distribution"] = s.hourly_word_distribution;
  j["lifetime_words_timed"] = s.lifetime_words_timed;
  j["lifetime_spoken_ms"] = s.lifetime_spoken_ms;
  j["peak_hour_min_words"] = s.peak_hour_min_words;
  j["stats_window_days"] = s.stats_window_days;
  j["total_sessions"] = s.total_sessions;
  return j;
}

Json to_json(const WeeklyRecapStats& r) {
  Json j;
  j["words_dictated"] = r.words_dictated;
  j["minutes_spoken"] = r.minutes_spoken;
  j["minutes_typing_estimate"] = r.minutes_typing_estimate;
  j["multiplier"] = or_null(r.multiplier);
  j["minutes_given_back"] = or_null(r.minutes_given_back);
  j["all_sessions_speech_measured"] = r.all_sessions_speech_measured;
  return j;
}

Json to_json(const RecoverySession& s) {
  Json j;
  j["session_id"] = s.session_id;
  j["modified_at"] = s.modified_at;
  j["file_size_bytes"] = s.file_size_bytes;
  return j;
}

TypeExpr describe_history_entry(TypeMap& map) {
  return describe_record(map, "HistoryEntry", {}, kRecordsSource, [](TypeMap&) {
    return std::vector<FieldEntry>{
        record_field("id", p(Primitive::I64)),
        record_field("file_name", p(Primitive::String)),
        record_field("timestamp", p(Primitive::I64)),
        record_field("saved", p(Primitive::Bool)),
        record_field("title", p(Primitive::String)),
        record_field("transcription_text", p(Primitive::String)),
        record_field("post_processed_text", opt(Primitive::String)),
        record_field("post_process_prompt", opt(Primitive::String)),
        record_field("post_process_prompt_id", opt(Primitive::String)),
        record_field("post_process_requested", p(Primitive::Bool)),
        record_field("is_recovered", p(Primitive::Bool)),
        record_field("audio_cleared_at", opt(Primitive::I64),
              " When retention cleared this entry's WAV. NULL means it never did -- see\n"
              " the migration comment; absent audio with a NULL here has an unknown cause."),
        record_field("closed_by_user", p(Primitive::Bool), " The user closed this recording before Vireth typed it."),
        record_field("scratched", p(Primitive::Bool),
              " S20b (G): removed whole by \"scratch that\" (kept, copyable; out of the\n stats)."),
        record_field("edited_by_voice", p(Primitive::Bool), " S20b (G): changed by a voice command after it was typed."),
        record_field("before_voice_edit", opt(Primitive::String),
              " S20b (G): the text before the first voice command changed it."),
        record_field("origin", opt(Primitive::String),
              " S20c: \"written\" for a row Vireth wrote (\"Vireth, write …\"); None for a\n"
              " dictation. Such a row is never counted in any statistic."),
        record_field("request", opt(Primitive::String), " S20c: the spoken request a written row answers."),
        record_field("thread", opt(Primitive::String),
              " S26b (A8): an answer conversation's exchanges, as JSON\n"
              " (`[{\"question\": …, \"answer\": …}]`); None for every other row."),
        record_field("subject", opt(Primitive::String),
              " S26c: the subject line of an email Vireth wrote; None for every\n other row."),
    };
  });
}

TypeExpr describe_history_update_payload(TypeMap& map) {
  const auto key = commands::type_key("HistoryUpdatePayload");
  return commands::register_type(map, key, [&](TypeMap& m) {
    commands::EnumShape shape{"HistoryUpdatePayload", key, {}, commands::EnumForm::internally_tagged, "action"};
    const auto entry = describe_history_entry(m);
    for (const char* action : {"added", "updated"}) {
      shape.variants.push_back({action, {}, std::nullopt, false, {}, {record_field("entry", entry)}});
    }
    shape.variants.push_back({"deleted", {}, std::nullopt, false, {}, {record_field("id", p(Primitive::I64))}});
    shape.variants.push_back({"toggled", " The entry's `saved` flag was flipped.", std::nullopt, false, {},
                              {record_field("id", p(Primitive::I64))}});
    return NamedType{"HistoryUpdatePayload", {}, std::nullopt, key, std::string(kRecordsSource), std::move(shape)};
  });
}

TypeExpr describe_paginated_history(TypeMap& map) {
  return describe_record(map, "PaginatedHistory", {}, kRecordsSource, [](TypeMap& m) {
    return std::vector<FieldEntry>{record_field("entries", commands::list_of(describe_history_entry(m))),
                                   record_field("has_more", p(Primitive::Bool))};
  });
}

TypeExpr describe_dictation_stats(TypeMap& map) {
  return describe_record(map, "DictationStats", {}, kRecordsSource, [](TypeMap&) {
    std::vector<FieldEntry> fields;
    for (const char* name : {"words_today", "words_this_week", "words_this_month", "words_all_time",
                             "current_streak_days", "longest_streak_days"}) {
      fields.push_back(record_field(name, p(Primitive::U32)));
    }
    fields.push_back(record_field("is_at_risk", p(Primitive::Bool)));
    fields.push_back(record_field("just_reset", p(Primitive::Bool)));
    fields.push_back(record_field("most_productive_hour", opt(Primitive::U32)));
    fields.push_back(record_field("has_enough_data_for_peak_hour", p(Primitive::Bool)));
    fields.push_back(record_field("hourly_word_distribution", commands::list_of(p(Primitive::U32))));
    fields.push_back(record_field("lifetime_words_timed", p(Primitive::U32)));
    fields.push_back(record_field("lifetime_spoken_ms", p(Primitive::U64)));
    fields.push_back(record_field("peak_hour_min_words", p(Primitive::U32)));
    fields.push_back(record_field("stats_window_days", p(Primitive::U32)));
    fields.push_back(record_field("total_sessions", p(Primitive::U32)));
    return fields;
  });
}

TypeExpr describe_weekly_recap_stats(TypeMap& map) {
  return describe_record(map, "WeeklyRecapStats", {}, kRecordsSource, [](TypeMap&) {
    return std::vector<FieldEntry>{
        record_field("words_dictated", p(Primitive::U32)),       record_field("minutes_spoken", p(Primitive::F64)),
        record_field("minutes_typing_estimate", p(Primitive::F64)), record_field("multiplier", opt(Primitive::F64)),
        record_field("minutes_given_back", opt(Primitive::F64)), record_field("all_sessions_speech_measured", p(Primitive::Bool))};
  });
}

TypeExpr describe_recovery_session(TypeMap& map) {
  return describe_record(
      map, "RecoverySession",
      " One orphaned crash-recovery WAV surfaced by list_recovery_sessions for the recovery-on-launch UI.\n"
      " session_id is the raw string parsed from the filename (`session_{id}.wav`); it stays a plain\n"
      " string and is never parsed as a UUID here.",
      kRecordsSource, [](TypeMap&) {
        return std::vector<FieldEntry>{record_field("session_id", p(Primitive::String)),
                                       record_field("modified_at", p(Primitive::I64)),
                                       record_field("file_size_bytes", p(Primitive::U64))};
      });
}

}  // namespace vireth::history
