// Statistics and history entries for the page tests, with every field the core sends.
import type { DictationStats, HistoryEntry } from "../src/bindings";

export const statsOf = (over: Partial<DictationStats> = {}): DictationStats => ({
  words_today: 0, words_this_week: 0, words_this_month: 0, words_all_time: 0, current_streak_days: 0, longest_streak_days: 0,
  is_at_risk: false, just_reset: false, most_productive_hour: null, has_enough_data_for_peak_hour: false,
  hourly_word_distribution: Array(24).fill(0), lifetime_words_timed: 0, lifetime_spoken_ms: 0, peak_hour_min_words: 500,
  stats_window_days: 30, total_sessions: 0, ...over,
});

export const entryOf = (id: number, over: Partial<HistoryEntry> = {}): HistoryEntry => ({
  id, file_name: `vireth-${id}.wav`, timestamp: 1_760_000_000 + id * 60, saved: false, title: "", transcription_text: `words of ${id}`,
  post_processed_text: null, post_process_prompt: null, post_process_prompt_id: null, post_process_requested: false, is_recovered: false,
  audio_cleared_at: null, closed_by_user: false, scratched: false, edited_by_voice: false, before_voice_edit: null, origin: null,
  request: null, thread: null, subject: null, ...over,
} as HistoryEntry);
