// voice-bench g2p: the pronunciation figures of the voice's language, for comparison only
// (voice-bench synth: the voice model's, in synth_bench.cpp; voice-bench worker: the voice worker's,
// in worker_bench.cpp; voice-bench phonemize [--british]: the phoneme string of each line read
// from standard input, one output line per input line, for scripts/phoneme-bench).
//   lts_phoneme_error_rate  letter-to-sound against the installed lexicon on 5,000 of its words
//   espeak_ipa_agreement    American output against espeak-ng's on the 2,000-word sample, both
//                           mapped to one phoneme set (1 - edit distance / espeak-ng's length)
//   lexicon_load_ms         loading the full lexicon (target <= 300)
//   phonemize_us            p99 of converting a 240-character piece (target <= 500)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "audio/voice/bench/synth_bench.h"
#include "audio/voice/bench/worker_bench.h"
#include "audio/voice/bench/word_sample.h"
#include "audio/voice/natural/g2p/letter_to_sound/letter_to_sound.h"
#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/g2p/phonemize/phonemize.h"
#include "text/fold.h"
#include "text/utf8_chars.h"

namespace {

using namespace vireth::voice;
using Clock = std::chrono::steady_clock;

// The phoneme letters of a pronunciation, without their stress.
std::string phoneme_letters(const Pronunciation& codes) {
  std::string out;
  for (const auto code : codes) out.push_back(code.letter);
  return out;
}

void replace_all(std::u32string& s, std::u32string_view from, std::u32string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::u32string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Both transcriptions in one plain set: no stress or length marks, diphthongs and affricates
// written out, flaps and glottal stops as t, the rhotic vowels as vowel + r.
std::string common_phonemes(std::string_view ipa) {
  std::u32string s = vireth::text::to_scalars(ipa);
  constexpr std::pair<std::u32string_view, std::u32string_view> kMap[] = {
      {U"ˈ", U""}, {U"ˌ", U""}, {U"ː", U""}, {U"\u0329", U""}, {U"\u200D", U""}, {U"ᵊ", U""},
      {U"A", U"eɪ"}, {U"I", U"aɪ"}, {U"O", U"oʊ"}, {U"Q", U"oʊ"}, {U"W", U"aʊ"}, {U"Y", U"ɔɪ"},
      {U"ʧ", U"tʃ"}, {U"ʤ", U"dʒ"}, {U"ɾ", U"t"}, {U"ʔ", U"t"}, {U"ᵻ", U"ɪ"}, {U"ɐ", U"ə"},
      {U"ɚ", U"ər"}, {U"ɝ", U"ɜr"}, {U"ɹ", U"r"}, {U"ɡ", U"g"}, {U"ɜr", U"ɜ"}, {U"ɔr", U"or"}, {U"ɑr", U"ar"}};
  for (const auto& [from, to] : kMap) replace_all(s, from, to);
  std::erase(s, U' ');
  return vireth::text::from_scalars(s);
}

std::vector<std::string> espeak_transcriptions(const std::vector<std::string>& words) {
  char path[] = "/tmp/voice-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream out(path);
    for (const auto& w : words) out << w << "\n\n";
  }
  const std::string command = std::string("espeak-ng -q --ipa -v en-us -f ") + path;
  std::vector<std::string> lines;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      if (!vireth::text::is_blank(line)) lines.emplace_back(vireth::text::trim_white_space(line));
      line.clear();
    }
    pclose(pipe);
  }
  std::remove(path);
  if (lines.size() != words.size()) return {};
  return lines;
}

int run_g2p() {
  const auto start = Clock::now();
  load_lexicon(VIRETH_LEXICON);
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const PronunciationLexicon* lexicon = loaded_lexicon();
  if (lexicon->size() <= BUILT_IN_PRONUNCIATIONS.size()) {
    std::fprintf(stderr, "voice-bench: no lexicon at %s (scripts/install-models installs it)\n", VIRETH_LEXICON);
    return 1;
  }

  // Letter-to-sound on 5,000 lexicon words taken at an even stride.
  std::vector<std::pair<std::string, Pronunciation>> entries;
  {
    std::ifstream in(VIRETH_LEXICON);
    for (std::string line; std::getline(in, line);) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string word = line.substr(0, tab);
      if (word.find('\'') != std::string::npos) continue;
      if (const Pronunciation* codes = lexicon->find(word)) entries.emplace_back(word, *codes);
    }
  }
  std::size_t lts_errors = 0, lts_length = 0;
  const std::size_t lts_words = std::min<std::size_t>(5000, entries.size());
  for (std::size_t k = 0; k < lts_words; ++k) {
    const auto& [word, codes] = entries[k * entries.size() / lts_words];
    const auto reference = phoneme_letters(codes);
    lts_errors += vireth::text::edit_distance(phoneme_letters(letter_to_sound(word)), reference);
    lts_length += vireth::text::char_count(reference);
  }

  // The American output against espeak-ng on the word sample.
  const auto words = american_word_sample(2000);
  const auto theirs = espeak_transcriptions(words);
  double agreement = -1, word_agreement = -1;
  if (!theirs.empty()) {
    std::size_t errors = 0, length = 0, equal = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
      const auto ours = common_phonemes(phonemize(words[k], false, lexicon));
      const auto reference = common_phonemes(theirs[k]);
      const std::size_t d = vireth::text::edit_distance(ours, reference);
      errors += d;
      length += vireth::text::char_count(reference);
      equal += d == 0;
    }
    agreement = 1.0 - static_cast<double>(errors) / static_cast<double>(std::max<std::size_t>(length, 1));
    word_agreement = static_cast<double>(equal) / static_cast<double>(words.size());
  }

  // A 240-character reading piece.
  const std::string piece =
      "On 12 March 2024, Dr. Okafor's team in Lagos measured 3.5km of road for $2.5bn; the FBI, NASA and "
      "the city's engineers asked why 45% of the drains weren't working at 10:30am, and whether the 21st "
      "report would say so. Nobody really knew yet.";
  std::vector<double> times;
  std::size_t sink = 0;
  for (int run = 0; run < 3000; ++run) {
    const auto t0 = Clock::now();
    sink += phonemize(piece, false, lexicon).size();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  const double p99 = times[times.size() * 99 / 100];

  std::printf("lts_phoneme_error_rate %.4f (%zu words)\n", static_cast<double>(lts_errors) / static_cast<double>(lts_length),
              lts_words);
  if (agreement >= 0)
    std::printf("espeak_ipa_agreement %.4f (%zu words; whole words equal %.4f)\n", agreement, words.size(), word_agreement);
  else
    std::printf("espeak_ipa_agreement unavailable (espeak-ng or the word list is missing)\n");
  std::printf("lexicon_load_ms %.1f (%zu entries; target <= 300)\n", load_ms, lexicon->size());
  std::printf("phonemize_us %.1f (p99 of %zu runs, %zu characters; target <= 500)\n", p99, times.size(),
              vireth::text::char_count(piece));
  return sink == 0;
}

// One phoneme string per line of standard input, over the installed lexicon.
int run_phonemize(bool british) {
  load_lexicon(VIRETH_LEXICON);
  const PronunciationLexicon* lexicon = loaded_lexicon();
  if (lexicon->size() <= BUILT_IN_PRONUNCIATIONS.size()) {
    std::fprintf(stderr, "voice-bench: no lexicon at %s (scripts/install-models installs it)\n", VIRETH_LEXICON);
    return 1;
  }
  for (std::string line; std::getline(std::cin, line);) std::cout << phonemize(line, british, lexicon) << '\n';
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "g2p") return run_g2p();
  if (argc >= 2 && argc <= 3 && std::string_view(argv[1]) == "phonemize" &&
      (argc == 2 || std::string_view(argv[2]) == "--british"))
    return run_phonemize(argc == 3);
  if (argc == 2 && std::string_view(argv[1]) == "synth") return vireth::voice::run_synth(VIRETH_TEST_VOICE);
  if (argc == 2 && std::string_view(argv[1]) == "worker") return vireth::voice::run_worker_bench(VIRETH_TEST_VOICE, VIRETH_LEXICON);
  std::fputs("usage: voice-bench g2p|synth|worker|phonemize [--british]\n", stderr);
  return 2;
}
