// Script conversion with the converter configurations "tw2sp.json" and "s2tw.json".
#include "dictation/actions/chinese_script.h"

#include <opencc.h>

#include "transcription/session_switches/session_switches.h"
#include "core/logging/log.h"

namespace vireth::actions {

std::string convert_chinese_variant(std::string_view text, std::string_view language) {
  const char* config = nullptr;
  if (language == "zh-Hans") {
    config = "tw2sp.json";
  } else if (language == "zh-Hant") {
    config = "s2tw.json";
  } else {
    VIRETH_DEBUG(kLogTarget, "effective language is not Simplified or Traditional Chinese; skipping conversion");
    return std::string(text);
  }
  VIRETH_DEBUG(kLogTarget, "Starting Chinese variant conversion using OpenCC for language: {}", language);
  const opencc_t converter = opencc_open(config);
  if (converter == reinterpret_cast<opencc_t>(-1)) {
    VIRETH_ERROR(kLogTarget, "Failed to initialize OpenCC converter: {}. Falling back to original transcription.",
                 opencc_error());
    return std::string(text);
  }
  std::string out(text);
  if (char* converted = opencc_convert_utf8(converter, text.data(), text.size())) {
    out = converted;
    opencc_convert_utf8_free(converted);
  } else {
    VIRETH_ERROR(kLogTarget, "Failed to initialize OpenCC converter: {}. Falling back to original transcription.",
                 opencc_error());
  }
  opencc_close(converter);
  VIRETH_DEBUG(kLogTarget, "OpenCC translation completed. Input length: {}, Output length: {}", text.size(), out.size());
  return out;
}

}  // namespace vireth::actions
