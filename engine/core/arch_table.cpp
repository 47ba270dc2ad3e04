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
    kParakeet,
    &parakeet::load,
    &parakeet::session_init,
    &parakeet::run,
    &parakeet::run_batch,
    &parakeet::stream_begin,
    &parakeet::stream_init,
    &parakeet::stream_feed,
    &parakeet::stream_finalize,
    &parakeet::stream_reset,
    &parakeet::ext_accepts,
    nullptr,
    nullptr,
};

constexpr transcribe_arch_ops kWhisperRow = {
    kWhisper, &whisper::load,        &whisper::session_init, &whisper::run, &whisper::run_batch, nullptr, nullptr,
    nullptr,  nullptr,               nullptr,                &whisper::ext_accepts, &whisper::validate_run, nullptr,
};

constexpr transcribe_arch_ops kMoonshineRow = {
    kMoonshine, &moonshine::load, &moonshine::session_init, &moonshine::run, &moonshine::run_batch,
    nullptr,    nullptr,          nullptr,                  nullptr,         nullptr,
    nullptr,    nullptr,          nullptr,
};

constexpr transcribe_arch_ops kMoonshineStreamingRow = {
    kMoonshineSt,
    &moonshine_streaming::load,
    &moonshine_streaming::session_init,
    &moonshine_streaming::run,
    &moonshine_streaming::run_batch,
    &moonshine_streaming::stream_begin,
    &moonshine_streaming::stream_init,
    &moonshine_streaming::stream_feed,
    &moonshine_streaming::stream_finalize,
    &moonshine_streaming::stream_reset,
    &moonshine_streaming::ext_accepts,
    nullptr,
    nullptr,
};

constexpr transcribe_arch_ops kSenseVoiceRow = {
    kSenseVoice, &sensevoice::load, &sensevoice::session_init, &sensevoice::run, &sensevoice::run_batch,
    nullptr,     nullptr,           nullptr,                   nullptr,          nullptr,
    nullptr,     nullptr,           nullptr,
};

constexpr transcribe_arch_ops kCohereRow = {
    kCohere, &cohere::load, &cohere::session_init, &cohere::run, &cohere::run_batch,
    nullptr, nullptr,       nullptr,               nullptr,      nullptr,
    nullptr, nullptr,       nullptr,
};

constexpr transcribe_arch_ops kCanaryRow = {
    kCanary, &canary::load, &canary::init_context, &canary::run, &canary::run_batch,
    nullptr, nullptr,       nullptr,               nullptr,      nullptr,
    nullptr, nullptr,       nullptr,
};

constexpr transcribe_arch_ops kQwen3Row = {
    kQwen3,  &qwen3_asr::load, &qwen3_asr::session_init, &qwen3_asr::run, &qwen3_asr::run_batch,
    nullptr, nullptr,          nullptr,                  nullptr,         nullptr,
    nullptr, nullptr,          nullptr,
};

constexpr transcribe_arch_ops kVoxtralRtRow = {
    kVoxtralRt,
    &voxtral_realtime::load,
    &voxtral_realtime::init_context,
    &voxtral_realtime::run,
    &voxtral_realtime::run_batch,
    &voxtral_realtime::stream_begin_hook,
    &voxtral_realtime::stream_begin,
    &voxtral_realtime::stream_feed,
    &voxtral_realtime::stream_finalize,
    &voxtral_realtime::stream_reset,
    &voxtral_realtime::ext_accepts,
    nullptr,
    nullptr,
};

constexpr transcribe_arch_ops kVoxtralRow = {
    kVoxtral, &voxtral::load, &voxtral::init_context, &voxtral::run, &voxtral::run_batch,
    nullptr,  nullptr,        nullptr,                nullptr,       nullptr,
    nullptr,  nullptr,        nullptr,
};

constexpr transcribe_arch_ops kCanaryQwenRow = {
    kCanaryQwen, &canary_qwen::load, &canary_qwen::init_context, &canary_qwen::run, &canary_qwen::run_batch,
    nullptr,     nullptr,            nullptr,                    nullptr,           nullptr,
    nullptr,     nullptr,            nullptr,
};

constexpr transcribe_arch_ops kFunasrNanoRow = {
    kFunasrNano, &funasr_nano::load, &funasr_nano::init_context, &funasr_nano::run, &funasr_nano::run_batch,
    nullptr,     nullptr,            nullptr,                    nullptr,           nullptr,
    nullptr,     nullptr,            nullptr,
};

constexpr transcribe_arch_ops kGigaamRow = {
    kGigaam, &gigaam::load, &gigaam::session_init, &gigaam::run, &gigaam::run_batch,
    nullptr, nullptr,       nullptr,               nullptr,      nullptr,
    nullptr, nullptr,       nullptr,
};

constexpr transcribe_arch_ops kMedasrRow = {
    kMedasr, &medasr::load, &medasr::init_context, &medasr::run, &medasr::run_batch,
    nullptr, nullptr,       nullptr,               nullptr,      nullptr,
    nullptr, nullptr,       nullptr,
};

constexpr transcribe_arch_ops kGraniteRow = {
    kGranite, &granite::load, &granite::init_context, &granite::run, &granite::run_batch,
    nullptr,  nullptr,        nullptr,                nullptr,       nullptr,
    nullptr,  nullptr,        nullptr,
};

constexpr transcribe_arch_ops kGraniteNarRow = {
    kGraniteNar, &granite_nar::load, &granite_nar::init_context, &granite_nar::run, nullptr,
    nullptr,     nullptr,            nullptr,                    nullptr,           nullptr,
    nullptr,     nullptr,            nullptr,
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
