// The sixteen rows of the architecture table, one per family, each filled from the family's own
// folder.
#include <cstring>

#include "arch.h"
#include "model.h"
#include "canary/canary.h"
#include "canary_qwen/canary_qwen.h"
#include "cohere/cohere.h"
#include "gigaam/gigaam.h"
#include "medasr/medasr.h"
#include "granite/granite.h"
#include "granite_nar/granite_nar.h"
#include "qwen3_asr/qwen3_asr.h"
#include "funasr_nano/funasr_nano.h"
#include "voxtral/voxtral.h"
#include "voxtral_realtime/voxtral_realtime.h"
#include "parakeet/row.h"
#include "moonshine/row.h"
#include "moonshine_streaming/row.h"
#include "sensevoice/row.h"
#include "whisper/row.h"

namespace transcribe {
namespace {

constexpr char kParakeet[] = "parakeet";
constexpr char kCohere[] = "cohere_asr";
constexpr char kCanary[] = "canary";
constexpr char kQwen3[] = "qwen3_asr";
constexpr char kVoxtral[] = "voxtral";
constexpr char kVoxtralRt[] = "voxtral_realtime";
constexpr char kCanaryQwen[] = "canary_qwen";
constexpr char kWhisper[] = "whisper";
constexpr char kMoonshine[] = "moonshine";
constexpr char kMoonshineSt[] = "moonshine_streaming";
constexpr char kSenseVoice[] = "sensevoice";
constexpr char kFunasrNano[] = "funasr_nano";
constexpr char kGigaam[] = "gigaam";
constexpr char kGranite[] = "granite_speech";
constexpr char kGraniteNar[] = "granite_speech_nar";
constexpr char kMedasr[] = "medasr";

constexpr transcribe_arch_ops kParakeetRow = {
    .name = kParakeet,
    .load = &parakeet::load,
    .session_init = &parakeet::session_init,
    .run = &parakeet::run,
    .run_batch = &parakeet::run_batch,
    .stream_begin = &parakeet::stream_begin,
    .stream_init = &parakeet::stream_init,
    .stream_feed = &parakeet::stream_feed,
    .stream_finalize = &parakeet::stream_finalize,
    .stream_reset = &parakeet::stream_reset,
    .ext_accepts = &parakeet::ext_accepts,
};

constexpr transcribe_arch_ops kWhisperRow = {
    .name = kWhisper,
    .load = &whisper::load,
    .session_init = &whisper::session_init,
    .run = &whisper::run,
    .run_batch = &whisper::run_batch,
    .ext_accepts = &whisper::ext_accepts,
    .validate_run = &whisper::validate_run,
};

constexpr transcribe_arch_ops kMoonshineRow = {
    .name = kMoonshine,
    .load = &moonshine::load,
    .session_init = &moonshine::session_init,
    .run = &moonshine::run,
    .run_batch = &moonshine::run_batch,
};

constexpr transcribe_arch_ops kMoonshineStreamingRow = {
    .name = kMoonshineSt,
    .load = &moonshine_streaming::load,
    .session_init = &moonshine_streaming::session_init,
    .run = &moonshine_streaming::run,
    .run_batch = &moonshine_streaming::run_batch,
    .stream_begin = &moonshine_streaming::stream_begin,
    .stream_init = &moonshine_streaming::stream_init,
    .stream_feed = &moonshine_streaming::stream_feed,
    .stream_finalize = &moonshine_streaming::stream_finalize,
    .stream_reset = &moonshine_streaming::stream_reset,
    .ext_accepts = &moonshine_streaming::ext_accepts,
};

constexpr transcribe_arch_ops kSenseVoiceRow = {
    .name = kSenseVoice,
    .load = &sensevoice::load,
    .session_init = &sensevoice::session_init,
    .run = &sensevoice::run,
    .run_batch = &sensevoice::run_batch,
};

constexpr transcribe_arch_ops kCohereRow = {
    .name = kCohere,
    .load = &cohere::load,
    .session_init = &cohere::session_init,
    .run = &cohere::run,
    .run_batch = &cohere::run_batch,
};

constexpr transcribe_arch_ops kCanaryRow = {
    .name = kCanary,
    .load = &canary::load,
    .session_init = &canary::init_context,
    .run = &canary::run,
    .run_batch = &canary::run_batch,
};

constexpr transcribe_arch_ops kQwen3Row = {
    .name = kQwen3,
    .load = &qwen3_asr::load,
    .session_init = &qwen3_asr::session_init,
    .run = &qwen3_asr::run,
    .run_batch = &qwen3_asr::run_batch,
};

constexpr transcribe_arch_ops kVoxtralRtRow = {
    .name = kVoxtralRt,
    .load = &voxtral_realtime::load,
    .session_init = &voxtral_realtime::init_context,
    .run = &voxtral_realtime::run,
    .run_batch = &voxtral_realtime::run_batch,
    .stream_begin = &voxtral_realtime::stream_begin_hook,
    .stream_init = &voxtral_realtime::stream_begin,
    .stream_feed = &voxtral_realtime::stream_feed,
    .stream_finalize = &voxtral_realtime::stream_finalize,
    .stream_reset = &voxtral_realtime::stream_reset,
    .ext_accepts = &voxtral_realtime::ext_accepts,
};

constexpr transcribe_arch_ops kVoxtralRow = {
    .name = kVoxtral,
    .load = &voxtral::load,
    .session_init = &voxtral::init_context,
    .run = &voxtral::run,
    .run_batch = &voxtral::run_batch,
};

constexpr transcribe_arch_ops kCanaryQwenRow = {
    .name = kCanaryQwen,
    .load = &canary_qwen::load,
    .session_init = &canary_qwen::init_context,
    .run = &canary_qwen::run,
    .run_batch = &canary_qwen::run_batch,
};

constexpr transcribe_arch_ops kFunasrNanoRow = {
    .name = kFunasrNano,
    .load = &funasr_nano::load,
    .session_init = &funasr_nano::init_context,
    .run = &funasr_nano::run,
    .run_batch = &funasr_nano::run_batch,
};

constexpr transcribe_arch_ops kGigaamRow = {
    .name = kGigaam,
    .load = &gigaam::load,
    .session_init = &gigaam::session_init,
    .run = &gigaam::run,
    .run_batch = &gigaam::run_batch,
};

constexpr transcribe_arch_ops kMedasrRow = {
    .name = kMedasr,
    .load = &medasr::load,
    .session_init = &medasr::init_context,
    .run = &medasr::run,
    .run_batch = &medasr::run_batch,
};

constexpr transcribe_arch_ops kGraniteRow = {
    .name = kGranite,
    .load = &granite::load,
    .session_init = &granite::init_context,
    .run = &granite::run,
    .run_batch = &granite::run_batch,
};

constexpr transcribe_arch_ops kGraniteNarRow = {
    .name = kGraniteNar,
    .load = &granite_nar::load,
    .session_init = &granite_nar::init_context,
    .run = &granite_nar::run,
};

constexpr transcribe_arch_ops kRows[kArchCount] = {
    kParakeetRow,                   kCohereRow,     kCanaryRow,
    kQwen3Row,                    kVoxtralRow,    kVoxtralRtRow,
    kCanaryQwenRow,               kWhisperRow,    kMoonshineRow,
    kMoonshineStreamingRow, kSenseVoiceRow, kFunasrNanoRow,
    kGigaamRow,                   kGraniteRow,    kGraniteNarRow,
    kMedasrRow,
};

}  // namespace

const transcribe_arch_ops* arch_table() { return kRows; }

const transcribe_arch_ops* find_arch(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& row : kRows)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

}  // namespace transcribe
