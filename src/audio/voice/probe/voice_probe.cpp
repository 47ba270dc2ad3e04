// The voice probe: the voice's text functions run by name, their results as JSON
// (see voice_probe.h).
#include "audio/voice/probe/voice_probe.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "audio/voice/natural/g2p/letter_to_sound/letter_to_sound.h"
#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/g2p/morphology/morphology.h"
#include "audio/voice/natural/g2p/normalize/normalize.h"
#include "audio/voice/natural/g2p/phonemize/phonemize.h"
#include "audio/voice/text/reading_text.h"

namespace vireth::voice::probe {
namespace {

struct ProbeOptions {
  bool british = false;
  std::optional<std::string> lexicon;
};

std::expected<ProbeOptions, std::string> parse_options(std::span<const std::string> options) {
  ProbeOptions parsed;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "--british") {
      parsed.british = true;
    } else if (options[i] == "--lexicon" && i + 1 < options.size()) {
      parsed.lexicon = options[++i];
    } else {
      return std::unexpected("unknown option " + options[i]);
    }
  }
  return parsed;
}

std::string_view kind_name(SpeechTokenKind kind) {
  switch (kind) {
    case SpeechTokenKind::Word: return "Word";
    case SpeechTokenKind::Letters: return "Letters";
    default: return "Punct";
  }
}

nlohmann::json codes_json(const std::optional<Pronunciation>& codes) {
  return codes ? nlohmann::json(phoneme_code_text(*codes)) : nlohmann::json();
}

}  // namespace

std::string probe_usage() {
  return "usage: voiceprobe <function> <text> [--british] [--lexicon PATH]\n"
         "functions: prepare pieces english normalize number lookup decompose lts g2p\n";
}

ProbeResult run_probe(std::string_view name, std::string_view text, std::span<const std::string> options) {
  const auto parsed = parse_options(options);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->lexicon) load_lexicon(*parsed->lexicon);
  if (name == "prepare") return prepare_reading_text(text);
  if (name == "pieces") return split_reading_pieces(text);
  if (name == "english") return text_is_english(text);
  if (name == "normalize") {
    nlohmann::json tokens = nlohmann::json::array();
    for (const auto& token : normalize_for_speech(text))
      tokens.push_back({{"kind", kind_name(token.kind)}, {"text", token.text}});
    return tokens;
  }
  if (name == "number") {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::unexpected("not an unsigned 64-bit value");
    return number_to_words(value);
  }
  if (name == "lookup") return codes_json(lexicon_lookup(text));
  if (name == "decompose") return codes_json(decompose_word(text, 0));
  if (name == "lts") return phoneme_code_text(letter_to_sound(text));
  if (name == "g2p") return phonemize(text, parsed->british);
  return std::unexpected("unknown function " + std::string(name));
}

}  // namespace vireth::voice::probe
