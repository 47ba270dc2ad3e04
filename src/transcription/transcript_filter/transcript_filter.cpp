// The transcript filter's three steps and their gates.
#include "transcription/transcript_filter/transcript_filter.h"

#include "transcription/transcript_filter/custom_words.h"
#include "transcription/transcript_filter/fillers.h"
#include "transcription/number_format/spoken_numbers.h"
#include "core/settings/english.h"

namespace vireth::actions {

std::atomic<bool> CLI_RUN_ACTIVE{false};

std::string filter_transcript(std::string_view text, const settings::AppSettings& settings,
                              bool prompted_with_custom_words) {
  std::string out(text);
  if (!settings.custom_words.empty() && !prompted_with_custom_words) {
    out = apply_custom_words(out, settings.custom_words, settings.word_correction_threshold);
  }
  out = remove_fillers_and_stutters(out, settings.app_language, settings.custom_filler_words);
  const auto& mode = settings.post_process_selected_prompt_id;
  if (!CLI_RUN_ACTIVE.load(std::memory_order_acquire) && settings.format_numbers_as_digits &&
      (!mode || (*mode != "mode_medical" && *mode != "mode_legal")) && settings::is_english_dictation(settings)) {
    out = number_format::format_numbers_as_digits(out);
  }
  return out;
}

}  // namespace vireth::actions
