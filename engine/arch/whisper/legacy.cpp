// Reading whisper models of the older single-file format into an ordinary whisper model.
#include "legacy.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "arch.h"
#include "backend.h"
#include "log.h"
#include "tensor/backend.h"
#include "tensor/log.h"
#include "tensor/types.h"
#include "weights_loader.h"
#include "whisper_model.h"

namespace transcribe::whisper {
namespace {

constexpr const char* kBin = "whisper-bin";
constexpr const char* kName = "whisper";
constexpr int32_t kBins = 201;
constexpr uint32_t kMaxPiece = 1024;

constexpr const char* kLanguageTable[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar",  "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th",  "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn",  "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km",  "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps",  "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
static_assert(std::size(kLanguageTable) == 100);

constexpr int32_t kSuppressTokens[] = {
    1,     2,     7,     8,     9,     10,    14,    25,    26,    27,    28,    29,    31,    58,    59,
    60,    61,    62,    63,    90,    91,    92,    93,    359,   503,   522,   542,   873,   893,   902,
    918,   922,   931,   1350,  1853,  1982,  2460,  2627,  3246,  3253,  3268,  3536,  3846,  3961,  4183,
    4667,  6585,  6647,  7273,  9061,  9383,  10428, 10929, 11938, 12033, 12331, 12562, 13793, 14157, 14635,
    15265, 15618, 16553, 16604, 18362, 18956, 20075, 21675, 22520, 26130, 26161, 26435, 28279, 29464, 31650,
    32302, 32470, 36865, 42863, 47425, 49870, 50254, 50258, 50358, 50359, 50360, 50361, 50362};
static_assert(std::size(kSuppressTokens) == 88);

constexpr uint32_t kAcceptedTypes[] = {0, 1, 2, 3, 6, 7, 8, 10, 11, 12, 13, 14, 15, 30};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads exactly `n` bytes; the count actually read goes to `got` when asked.
bool read_exact(std::FILE* f, void* dst, size_t n, size_t* got = nullptr) {
  const size_t r = n == 0 ? 0 : std::fread(dst, 1, n, f);
  if (got) *got = r;
  return r == n;
}

bool read_u32(std::FILE* f, uint32_t& v, size_t* got = nullptr) {
  unsigned char b[4];
  if (!read_exact(f, b, 4, got)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool read_i32(std::FILE* f, int32_t& v, size_t* got = nullptr) {
  uint32_t u = 0;
  if (!read_u32(f, u, got)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

// The file is little-endian, as is every host this builds for.
bool read_floats(std::FILE* f, std::vector<float>& out, size_t n) {
  out.resize(n);
  return read_exact(f, out.data(), n * sizeof(float));
}

bool accepted_type(int32_t t) {
  for (uint32_t a : kAcceptedTypes)
    if (static_cast<uint32_t>(t) == a) return true;
  return false;
}

bool between(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The tensor directory after the vocabulary: one record after the other up to the end of the file.
transcribe_status parse_tensors(std::FILE* f, uint64_t file_size, LegacyWhisperFile& out) {
  for (;;) {
    int32_t n_dims = 0, name_len = 0, ttype = 0;
    size_t got = 0;
    if (!read_i32(f, n_dims, &got)) {
      if (got == 0 && std::feof(f)) {
        if (!out.tensor_records.empty()) return TRANSCRIBE_OK;
        log(TRANSCRIBE_LOG_ERROR, "%s: file declares no tensors", kBin);
        return TRANSCRIBE_ERR_GGUF_LOAD;
      }
      log(TRANSCRIBE_LOG_ERROR, "%s: truncated tensor header (after %zu tensors)", kBin, out.tensor_records.size());
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (!read_i32(f, name_len) || !read_i32(f, ttype)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: truncated tensor header (after %zu tensors)", kBin, out.tensor_records.size());
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (!between(n_dims, 1, 4)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor n_dims=%d out of range", kBin, n_dims);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (!between(name_len, 1, 256)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor name_len=%d out of range", kBin, name_len);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (!accepted_type(ttype)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: unknown ttype %d", kBin, ttype);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    LegacyTensorRecord r;
    r.ttype = static_cast<uint32_t>(ttype);
    r.n_dims = static_cast<uint32_t>(n_dims);
    for (int32_t d = 0; d < n_dims; ++d) {
      int32_t ne = 0;
      if (!read_i32(f, ne)) {
        log(TRANSCRIBE_LOG_ERROR, "%s: truncated tensor dims", kBin);
        return TRANSCRIBE_ERR_GGUF_LOAD;
      }
      if (ne < 1) {
        log(TRANSCRIBE_LOG_ERROR, "%s: tensor dim ne[%d]=%d non-positive", kBin, d, ne);
        return TRANSCRIBE_ERR_GGUF_LOAD;
      }
      r.ne[d] = ne;
    }
    r.name.resize(static_cast<size_t>(name_len));
    if (!read_exact(f, r.name.data(), r.name.size())) {
      log(TRANSCRIBE_LOG_ERROR, "%s: truncated tensor name", kBin);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    r.nbytes = legacy_tensor_nbytes(r.ttype, r.ne);
    if (r.nbytes == 0) {
      log(TRANSCRIBE_LOG_ERROR,
          "%s: tensor \"%s\" has 0 nbytes (type=%s, ne=[%lld,%lld,%lld,%lld] not a multiple of block size)", kBin,
          r.name.c_str(), std::string(vt::type_name(static_cast<vt::Type>(r.ttype))).c_str(),
          static_cast<long long>(r.ne[0]), static_cast<long long>(r.ne[1]), static_cast<long long>(r.ne[2]),
          static_cast<long long>(r.ne[3]));
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    const long pos = std::ftell(f);
    r.offset = pos < 0 ? file_size : static_cast<uint64_t>(pos);
    // A seek past the end succeeds on a stream, so the size of the file decides.
    if (pos < 0 || r.nbytes > file_size - r.offset ||
        std::fseek(f, static_cast<long>(r.offset + r.nbytes), SEEK_SET) != 0) {
      log(TRANSCRIBE_LOG_ERROR,
          "%s: tensor \"%s\" payload runs past end of file (offset=%llu nbytes=%llu) — file is truncated", kBin,
          r.name.c_str(), static_cast<unsigned long long>(r.offset), static_cast<unsigned long long>(r.nbytes));
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    out.tensor_records.push_back(std::move(r));
  }
}

}  // namespace

std::string legacy_variant(const LegacyWhisperFile& h) {
  std::string v;
  switch (h.n_audio_layer) {
    case 4: v = "whisper-tiny"; break;
    case 6: v = "whisper-base"; break;
    case 12: v = "whisper-small"; break;
    case 24: v = "whisper-medium"; break;
    case 32:
      v = h.n_text_layer == 4 ? "whisper-large-v3-turbo" : h.n_mels == 128 ? "whisper-large-v3" : "whisper-large";
      break;
    default: v = "whisper"; break;
  }
  if (!h.multilingual) v += ".en";
  return v;
}

namespace {

// The control ids a legacy file does not store, derived from its vocabulary size.
struct LegacyIds {
  int32_t eot, sot, translate, transcribe, prev, no_speech, no_timestamps, timestamp_begin;
};

LegacyIds legacy_ids(const LegacyWhisperFile& h) {
  const int32_t v = h.n_vocab;
  if (h.multilingual) return {50257, 50258, v - 1507, v - 1506, v - 1504, v - 1503, v - 1502, v - 1501};
  return {50256, 50257, -1, -1, 50360, 50361, 50362, 50363};
}

int32_t language_count(const LegacyWhisperFile& h) { return std::min<int32_t>(h.n_languages, 100); }

void fill_hparams(const LegacyWhisperFile& f, const LegacyIds& id, WhisperHParams& hp) {
  hp.enc_n_layers = f.n_audio_layer;
  hp.enc_d_model = f.n_audio_state;
  hp.enc_n_heads = f.n_audio_head;
  hp.enc_ffn_dim = 4 * f.n_audio_state;
  hp.num_mel_bins = f.n_mels;
  hp.max_source_positions = f.n_audio_ctx;
  hp.enc_activation = "gelu";
  hp.dec_n_layers = f.n_text_layer;
  hp.dec_d_model = f.n_text_state;
  hp.dec_n_heads = f.n_text_head;
  hp.dec_ffn_dim = 4 * f.n_text_state;
  hp.max_target_positions = f.n_text_ctx;
  hp.vocab_size = f.n_vocab;
  hp.dec_activation = "gelu";
  hp.tie_word_embeddings = true;
  hp.scale_embedding = false;
  hp.decoder_start_token_id = id.sot;
  hp.sot_token_id = id.sot;
  hp.no_timestamps_token_id = id.no_timestamps;
  hp.prev_sot_token_id = id.prev;
  hp.transcribe_token_id = f.multilingual ? id.transcribe : -1;
  hp.translate_token_id = f.multilingual ? id.translate : -1;
  hp.suppress_tokens.assign(std::begin(kSuppressTokens), std::end(kSuppressTokens));
  hp.begin_suppress_tokens = {220, id.eot};
  hp.frontend_type = "mel";
  hp.num_mels = f.n_mels;
  hp.sample_rate = 16000;
  hp.n_fft = 400;
  hp.win_length = 400;
  hp.hop_length = 160;
  hp.window = "hann_periodic";
  hp.normalize = "whisper_logmel";
  hp.dither = 0.0f;
  hp.pre_emphasis = 0.0f;
  hp.f_min = 0.0f;
  hp.f_max = 8000.0f;
  hp.pad_mode = "reflect";
  hp.center = true;
  hp.mel_norm = "slaney";
  hp.chunk_length = 30;
  hp.n_samples = 480000;
  hp.nb_max_frames = 3000;
  hp.cap_lang_detect = f.multilingual;
  hp.cap_translate = f.multilingual;
  hp.cap_timestamps = true;
}

transcribe_status fill_tokenizer(const LegacyWhisperFile& f, const LegacyIds& id, Tokenizer& tok) {
  if (const auto st = tok.tokenizer_set_vocab(f.vocab, -1, -1, id.eot, id.eot)) return st;
  tok.tokenizer_add_special("<|endoftext|>", id.eot);
  tok.tokenizer_add_special("<|startoftranscript|>", id.sot);
  tok.tokenizer_add_special("<|startofprev|>", id.prev);
  tok.tokenizer_add_special("<|nospeech|>", id.no_speech);
  tok.tokenizer_add_special("<|notimestamps|>", id.no_timestamps);
  if (f.multilingual) {
    tok.tokenizer_add_special("<|translate|>", id.translate);
    tok.tokenizer_add_special("<|transcribe|>", id.transcribe);
    for (int32_t i = 0; i < language_count(f); ++i)
      tok.tokenizer_add_special(std::string("<|") + kLanguageTable[i] + "|>", 50259 + i);
  }
  for (int32_t i = 0; i <= 1500; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "<|%.2f|>", 0.02 * i);
    tok.tokenizer_add_special(buf, id.timestamp_begin + i);
  }
  return TRANSCRIBE_OK;
}

void fill_languages(const LegacyWhisperFile& f, WhisperModel& m) {
  set_capabilities(m);
  if (!f.multilingual) {
    m.caps.lang_detect = 0;
    m.caps.translate = 0;
  }
  m.language_codes.clear();
  m.language_token_ids.clear();
  if (f.multilingual) {
    for (int32_t i = 0; i < language_count(f); ++i) {
      m.language_codes.emplace_back(kLanguageTable[i]);
      m.language_token_ids.push_back(50259 + i);
    }
  } else {
    m.language_codes = {"en"};
  }
  m.set_languages(m.language_codes);
}

struct BlockName {
  const char* legacy;
  const char* canonical;
};

constexpr BlockName kFixedNames[] = {
    {"encoder.positional_embedding", "enc.pos_emb.weight"},
    {"encoder.conv1.weight", "enc.conv.0.weight"},
    {"encoder.conv1.bias", "enc.conv.0.bias"},
    {"encoder.conv2.weight", "enc.conv.1.weight"},
    {"encoder.conv2.bias", "enc.conv.1.bias"},
    {"encoder.ln_post.weight", "enc.final_norm.weight"},
    {"encoder.ln_post.bias", "enc.final_norm.bias"},
    {"decoder.positional_embedding", "dec.pos_emb.weight"},
    {"decoder.token_embedding.weight", "dec.token_embd.weight"},
    {"decoder.ln.weight", "dec.final_norm.weight"},
    {"decoder.ln.bias", "dec.final_norm.bias"},
};

constexpr BlockName kEncoderBlock[] = {
    {"encoder.blocks.%d.attn_ln.weight", "enc.blocks.%d.norm_attn.weight"},
    {"encoder.blocks.%d.attn_ln.bias", "enc.blocks.%d.norm_attn.bias"},
    {"encoder.blocks.%d.attn.query.weight", "enc.blocks.%d.attn.q.weight"},
    {"encoder.blocks.%d.attn.query.bias", "enc.blocks.%d.attn.q.bias"},
    {"encoder.blocks.%d.attn.key.weight", "enc.blocks.%d.attn.k.weight"},
    {"encoder.blocks.%d.attn.value.weight", "enc.blocks.%d.attn.v.weight"},
    {"encoder.blocks.%d.attn.value.bias", "enc.blocks.%d.attn.v.bias"},
    {"encoder.blocks.%d.attn.out.weight", "enc.blocks.%d.attn.out.weight"},
    {"encoder.blocks.%d.attn.out.bias", "enc.blocks.%d.attn.out.bias"},
    {"encoder.blocks.%d.mlp_ln.weight", "enc.blocks.%d.norm_ffn.weight"},
    {"encoder.blocks.%d.mlp_ln.bias", "enc.blocks.%d.norm_ffn.bias"},
    {"encoder.blocks.%d.mlp.0.weight", "enc.blocks.%d.ffn.fc1.weight"},
    {"encoder.blocks.%d.mlp.0.bias", "enc.blocks.%d.ffn.fc1.bias"},
    {"encoder.blocks.%d.mlp.2.weight", "enc.blocks.%d.ffn.fc2.weight"},
    {"encoder.blocks.%d.mlp.2.bias", "enc.blocks.%d.ffn.fc2.bias"},
};
static_assert(std::size(kEncoderBlock) == 15);

constexpr BlockName kDecoderBlock[] = {
    {"decoder.blocks.%d.attn_ln.weight", "dec.blocks.%d.norm_self.weight"},
    {"decoder.blocks.%d.attn_ln.bias", "dec.blocks.%d.norm_self.bias"},
    {"decoder.blocks.%d.attn.query.weight", "dec.blocks.%d.self_attn.q.weight"},
    {"decoder.blocks.%d.attn.query.bias", "dec.blocks.%d.self_attn.q.bias"},
    {"decoder.blocks.%d.attn.key.weight", "dec.blocks.%d.self_attn.k.weight"},
    {"decoder.blocks.%d.attn.value.weight", "dec.blocks.%d.self_attn.v.weight"},
    {"decoder.blocks.%d.attn.value.bias", "dec.blocks.%d.self_attn.v.bias"},
    {"decoder.blocks.%d.attn.out.weight", "dec.blocks.%d.self_attn.out.weight"},
    {"decoder.blocks.%d.attn.out.bias", "dec.blocks.%d.self_attn.out.bias"},
    {"decoder.blocks.%d.cross_attn_ln.weight", "dec.blocks.%d.norm_cross.weight"},
    {"decoder.blocks.%d.cross_attn_ln.bias", "dec.blocks.%d.norm_cross.bias"},
    {"decoder.blocks.%d.cross_attn.query.weight", "dec.blocks.%d.cross_attn.q.weight"},
    {"decoder.blocks.%d.cross_attn.query.bias", "dec.blocks.%d.cross_attn.q.bias"},
    {"decoder.blocks.%d.cross_attn.key.weight", "dec.blocks.%d.cross_attn.k.weight"},
    {"decoder.blocks.%d.cross_attn.value.weight", "dec.blocks.%d.cross_attn.v.weight"},
    {"decoder.blocks.%d.cross_attn.value.bias", "dec.blocks.%d.cross_attn.v.bias"},
    {"decoder.blocks.%d.cross_attn.out.weight", "dec.blocks.%d.cross_attn.out.weight"},
    {"decoder.blocks.%d.cross_attn.out.bias", "dec.blocks.%d.cross_attn.out.bias"},
    {"decoder.blocks.%d.mlp_ln.weight", "dec.blocks.%d.norm_ffn.weight"},
    {"decoder.blocks.%d.mlp_ln.bias", "dec.blocks.%d.norm_ffn.bias"},
    {"decoder.blocks.%d.mlp.0.weight", "dec.blocks.%d.ffn.fc1.weight"},
    {"decoder.blocks.%d.mlp.0.bias", "dec.blocks.%d.ffn.fc1.bias"},
    {"decoder.blocks.%d.mlp.2.weight", "dec.blocks.%d.ffn.fc2.weight"},
    {"decoder.blocks.%d.mlp.2.bias", "dec.blocks.%d.ffn.fc2.bias"},
};
static_assert(std::size(kDecoderBlock) == 24);

transcribe_status map_all(const LegacyWhisperFile& f, LegacyMapping& map) {
  for (const BlockName& n : kFixedNames) {
    const bool flatten = std::strcmp(n.legacy, "encoder.conv1.bias") == 0 || std::strcmp(n.legacy, "encoder.conv2.bias") == 0;
    if (const auto st = map_legacy_tensor(map, n.legacy, n.canonical, flatten)) return st;
  }
  for (int i = 0; i < f.n_audio_layer; ++i)
    for (const BlockName& n : kEncoderBlock)
      if (const auto st = map_legacy_block_tensor(map, n.legacy, n.canonical, i)) return st;
  for (int i = 0; i < f.n_text_layer; ++i)
    for (const BlockName& n : kDecoderBlock)
      if (const auto st = map_legacy_block_tensor(map, n.legacy, n.canonical, i)) return st;
  if (map.mapped.size() < f.tensor_records.size()) {
    for (const LegacyTensorRecord& r : f.tensor_records)
      if (!map.mapped.contains(r.name))
        log(TRANSCRIBE_LOG_INFO, "%s: unconsumed .bin tensor \"%s\" — this loader does not yet support it", kBin,
            r.name.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  return TRANSCRIBE_OK;
}

transcribe_status upload_table(vt::Tensor* t, const std::vector<float>& values, const char* what) {
  if (t == nullptr) return TRANSCRIBE_OK;
  const size_t have = values.size() * sizeof(float);
  const size_t want = vt::nbytes(t);
  if (have != want) {
    log(TRANSCRIBE_LOG_ERROR, "%s: %s size mismatch (have %zu bytes, expected %zu)", kBin, what, have, want);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::backend_tensor_set(t, values.data(), 0, have);
  return TRANSCRIBE_OK;
}

transcribe_status load_into(const char* path, const transcribe_model_load_params* params, const LegacyWhisperFile& f,
                            WhisperModel& m) {
  // The feed-forward widths are four times the model widths; a width whose four-fold does not fit
  // the hyper-parameter fields belongs to no real model.
  constexpr int32_t kMaxWidth = INT32_MAX / 4;
  if (f.n_audio_state > kMaxWidth || f.n_text_state > kMaxWidth) {
    log(TRANSCRIBE_LOG_ERROR, "%s: model width too large (n_audio_state=%d n_text_state=%d)", kBin, f.n_audio_state,
        f.n_text_state);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const LegacyIds id = legacy_ids(f);
  fill_hparams(f, id, m.hparams);
  if (const auto st = fill_tokenizer(f, id, m.tokenizer_)) return st;
  fill_languages(f, m);

  const size_t n_tensors = static_cast<size_t>(24 * f.n_text_layer + 15 * f.n_audio_layer + 111);
  vt::InitParams ip;
  ip.mem_size = vt::tensor_overhead() * n_tensors;
  ip.no_alloc = true;
  m.weights_ctx = vt::init(ip);
  if (m.weights_ctx == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;

  LegacyMapping map;
  map.ctx = m.weights_ctx;
  for (const LegacyTensorRecord& r : f.tensor_records) {
    if (!map.records.emplace(r.name, &r).second) {
      log(TRANSCRIBE_LOG_ERROR, "%s: duplicate tensor \"%s\" in .bin", kBin, r.name.c_str());
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  vt::Tensor* fb = vt::new_tensor_2d(m.weights_ctx, vt::Type::F32, m.hparams.n_fft / 2 + 1, m.hparams.num_mels);
  vt::Tensor* win = vt::new_tensor_1d(m.weights_ctx, vt::Type::F32, 400);
  if (fb == nullptr || win == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::set_name(fb, "frontend.mel_filterbank");
  vt::set_name(win, "frontend.window");
  if (const auto st = map_all(f, map)) return st;
  if (const auto st = bind_tensors(m.weights_ctx, m.hparams, m.tensors)) return st;

  if (const auto st = place_weights(params, kName, kBin, weights_slots(m))) return st;
  if (const auto st = stream_tensor_data(path, map.slots, kName)) return st;

  std::vector<float> filterbank = f.filterbank;
  std::vector<float> window = periodic_hann(400);
  if (const auto st = upload_table(m.tensors.mel_filterbank, filterbank, "mel filterbank")) return st;
  if (const auto st = upload_table(m.tensors.window, window, "hann window")) return st;
  return init_frontend(m.hparams, std::move(filterbank), std::move(window), m.frontend);
}

}  // namespace

bool is_known_whisper_geometry(const LegacyWhisperFile& h) {
  return between(h.n_audio_layer, 1, 64) && between(h.n_text_layer, 1, 64) && (h.n_mels == 80 || h.n_mels == 128) &&
         between(h.n_vocab, 51864, 51866) && h.n_audio_state >= 1 && h.n_audio_head >= 1 &&
         h.n_audio_state % h.n_audio_head == 0 && h.n_text_state >= 1 && h.n_text_head >= 1 &&
         h.n_text_state % h.n_text_head == 0 && between(h.n_audio_ctx, 1, 4096) && between(h.n_text_ctx, 1, 4096) &&
         between(h.ftype % 1000, 0, 30);
}

uint64_t legacy_tensor_nbytes(uint32_t ttype, const int64_t ne[4]) {
  const vt::TypeTraits* tr = vt::type_traits(ttype);
  if (tr == nullptr || tr->block_size < 1) return 0;
  uint64_t count = 1;
  for (int d = 0; d < 4; ++d)
    if (ne[d] < 1 || __builtin_mul_overflow(count, static_cast<uint64_t>(ne[d]), &count)) return 0;
  const auto block = static_cast<uint64_t>(tr->block_size);
  if (count % block != 0) return 0;
  uint64_t bytes = 0;
  return __builtin_mul_overflow(count / block, static_cast<uint64_t>(tr->type_size), &bytes) ? 0 : bytes;
}

transcribe_status parse_legacy_whisper(const char* path, LegacyWhisperFile& out) {
  if (path == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  std::error_code ec;
  if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found)
    return TRANSCRIBE_ERR_FILE_NOT_FOUND;
  File file(std::fopen(path, "rb"));
  struct stat st;
  if (!file || ::fstat(fileno(file.get()), &st) != 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s: failed to open %s", kBin, path);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::FILE* f = file.get();
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  out = LegacyWhisperFile{};
  out.path = path;
  uint32_t magic = 0;
  if (!read_u32(f, magic)) {
    log(TRANSCRIBE_LOG_ERROR, "%s: short read on magic", kBin);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (magic != kLegacyMagic) {
    log(TRANSCRIBE_LOG_ERROR, "%s: bad magic 0x%08x (expected 0x%08x for legacy whisper .bin)", kBin, magic,
        kLegacyMagic);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  for (int32_t* v : {&out.n_vocab, &out.n_audio_ctx, &out.n_audio_state, &out.n_audio_head, &out.n_audio_layer,
                     &out.n_text_ctx, &out.n_text_state, &out.n_text_head, &out.n_text_layer, &out.n_mels, &out.ftype}) {
    if (!read_i32(f, *v)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: short read on hparams", kBin);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  if (!is_known_whisper_geometry(out)) {
    log(TRANSCRIBE_LOG_ERROR,
        "%s: hparams do not match a known Whisper geometry (n_audio_layer=%d n_text_layer=%d n_mels=%d n_vocab=%d) — "
        "refusing to load as Whisper",
        kBin, out.n_audio_layer, out.n_text_layer, out.n_mels, out.n_vocab);
    return TRANSCRIBE_ERR_UNSUPPORTED_ARCH;
  }
  out.multilingual = out.n_vocab > 51864;
  out.n_languages = out.n_vocab - 51765 - (out.multilingual ? 1 : 0);
  if (!read_i32(f, out.n_mel) || !read_i32(f, out.n_fft)) {
    log(TRANSCRIBE_LOG_ERROR, "%s: short read on mel filter dims", kBin);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (out.n_mel != out.n_mels) {
    log(TRANSCRIBE_LOG_ERROR, "%s: mel filter n_mel=%d disagrees with hparams n_mels=%d", kBin, out.n_mel, out.n_mels);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (out.n_mel < 1 || out.n_fft < 1) {
    log(TRANSCRIBE_LOG_ERROR, "%s: invalid mel filter dims n_mel=%d n_fft=%d", kBin, out.n_mel, out.n_fft);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (out.n_fft != kBins) {
    log(TRANSCRIBE_LOG_ERROR,
        "%s: mel filter n_fft=%d is not 201 (whisper canonical n_fft=400 → n_fft/2+1=201); refusing to load", kBin,
        out.n_fft);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const size_t n_floats = static_cast<size_t>(out.n_mel) * kBins;
  if (!read_floats(f, out.filterbank, n_floats)) {
    log(TRANSCRIBE_LOG_ERROR, "%s: short read on mel filterbank (%zu floats)", kBin, n_floats);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  int32_t n_words = 0;
  if (!read_i32(f, n_words)) {
    log(TRANSCRIBE_LOG_ERROR, "%s: short read on vocab count", kBin);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (n_words < 1 || n_words > out.n_vocab + 64) {
    log(TRANSCRIBE_LOG_ERROR, "%s: implausible vocab count %d (hparams n_vocab=%d)", kBin, n_words, out.n_vocab);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  out.vocab.reserve(static_cast<size_t>(n_words));
  for (int32_t i = 0; i < n_words; ++i) {
    uint32_t len = 0;
    if (!read_u32(f, len)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: short read on vocab token %d length", kBin, i);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (len > kMaxPiece) {
      log(TRANSCRIBE_LOG_ERROR, "%s: vocab token %d claims absurd length %u", kBin, i, len);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    std::string piece(len, '\0');
    if (!read_exact(f, piece.data(), len)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: short read on vocab token %d body", kBin, i);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    out.vocab.push_back(std::move(piece));
  }
  return parse_tensors(f, file_size, out);
}

transcribe_status map_legacy_tensor(LegacyMapping& m, const char* legacy_name, const char* canonical_name,
                                    bool flatten) {
  const auto it = m.records.find(legacy_name);
  if (it == m.records.end()) {
    log(TRANSCRIBE_LOG_ERROR, "%s: missing tensor \"%s\" (canonical \"%s\") — .bin is incomplete or not a whisper model",
        kBin, legacy_name, canonical_name);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const LegacyTensorRecord& r = *it->second;
  int64_t ne[4] = {1, 1, 1, 1};
  int n_dims = static_cast<int>(r.n_dims);
  for (int d = 0; d < n_dims; ++d) ne[d] = r.ne[d];
  if (flatten) {
    ne[0] = ne[0] * ne[1] * ne[2] * ne[3];
    ne[1] = ne[2] = ne[3] = 1;
    n_dims = 1;
  }
  vt::Tensor* t = vt::new_tensor(m.ctx, static_cast<vt::Type>(r.ttype), n_dims, ne);
  if (t == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "%s: ggml_new_tensor failed for \"%s\"", kBin, canonical_name);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::set_name(t, canonical_name);
  m.slots.push_back({t, r.offset, r.nbytes});
  m.mapped.insert(r.name);
  return TRANSCRIBE_OK;
}

transcribe_status map_legacy_block_tensor(LegacyMapping& m, const char* legacy_format, const char* canonical_format,
                                          int block) {
  char legacy[160], canonical[160];
  std::snprintf(legacy, sizeof legacy, legacy_format, block);
  std::snprintf(canonical, sizeof canonical, canonical_format, block);
  return map_legacy_tensor(m, legacy, canonical, false);
}

transcribe_status stream_tensor_data(const char* path, const std::vector<TensorStreamSlot>& slots, const char* name) {
  File file(std::fopen(path, "rb"));
  if (!file) {
    log(TRANSCRIBE_LOG_ERROR, "%s: failed to reopen %s for tensor data", name, path);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::vector<uint8_t> staging;
  for (const TensorStreamSlot& s : slots) {
    if (s.dst == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "%s: stream slot has null dst tensor", name);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    const size_t want = vt::nbytes(s.dst);
    if (want != s.nbytes) {
      log(TRANSCRIBE_LOG_ERROR, "%s: tensor \"%s\" byte-size mismatch (.bin says %llu, ggml expects %zu)", name,
          s.dst->name, static_cast<unsigned long long>(s.nbytes), want);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (s.offset > static_cast<uint64_t>(LONG_MAX) || std::fseek(file.get(), static_cast<long>(s.offset), SEEK_SET) != 0) {
      log(TRANSCRIBE_LOG_ERROR, "%s: seek failed for tensor \"%s\"", name, s.dst->name);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    if (staging.size() < want) staging.resize(want, 0);
    if (!read_exact(file.get(), staging.data(), want)) {
      log(TRANSCRIBE_LOG_ERROR, "%s: short read for tensor \"%s\"", name, s.dst->name);
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    vt::backend_tensor_set(s.dst, staging.data(), 0, want);
  }
  return TRANSCRIBE_OK;
}

std::vector<float> periodic_hann(int n) {
  std::vector<float> w(static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / n)));
  return w;
}

}  // namespace transcribe::whisper

namespace transcribe {

transcribe_status load_legacy_whisper(const char* path, const transcribe_model_load_params* params,
                                      transcribe_model** out) {
  if (path == nullptr || params == nullptr || out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  *out = nullptr;
  const int64_t start = vt::time_us();
  whisper::LegacyWhisperFile file;
  if (const auto st = whisper::parse_legacy_whisper(path, file)) return st;
  auto m = std::make_unique<whisper::WhisperModel>();
  m->ops = find_arch(whisper::kName);
  m->variant = whisper::legacy_variant(file);
  m->backend_name.clear();
  if (const auto st = whisper::load_into(path, params, file, *m)) return st;
  m->load_us = vt::time_us() - start;
  *out = m.release();
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
