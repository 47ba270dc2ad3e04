// Grapheme-to-phoneme conversion of reading text in an American or a British accent
// (see phonemize.h).
#include "audio/voice/natural/g2p/phonemize/phonemize.h"

#include <algorithm>

#include "audio/voice/natural/g2p/letter_to_sound/letter_to_sound.h"
#include "audio/voice/natural/g2p/morphology/morphology.h"
#include "audio/voice/natural/g2p/normalize/normalize.h"
#include "text/utf8_chars.h"

namespace vireth::voice {

const std::array<std::string_view, 60> FUNCTION_WORDS = {
    "a", "an", "the", "to", "of", "and", "or", "but", "for", "at", "in", "on", "by", "from", "with", "as",
    "is", "are", "was", "were", "be", "been", "am", "it", "its", "that", "than", "then", "can", "could",
    "would", "should", "will", "has", "have", "had", "do", "does", "you", "your", "he", "she", "we", "they",
    "them", "his", "her", "him", "our", "their", "me", "my", "us", "if", "so", "not", "there", "this",
    "these", "those"};

const std::array<std::string_view, 38> BROAD_A_WORDS = {
    "ask", "asked", "asking", "after", "afternoon", "answer", "bath", "can't", "class", "classes",
    "dance", "fast", "faster", "glass", "grass", "half", "laugh", "last", "pass", "passed", "past",
    "path", "plant", "chance", "example", "castle", "master", "rather", "father", "branch", "demand",
    "advance", "advantage", "staff", "draft", "graph", "aunt", "banana"};

namespace {

constexpr std::array<std::string_view, 26> kLetterNames = {
    "ˈA", "bˈi", "sˈi", "dˈi", "ˈi", "ˈɛf", "ʤˈi", "ˈAʧ", "ˈI", "ʤˈA", "kˈA", "ˈɛl", "ˈɛm",
    "ˈɛn", "ˈO", "pˈi", "kjˈu", "ˈɑɹ", "ˈɛs", "tˈi", "jˈu", "vˈi", "dˈʌbᵊljˌu", "ˈɛks", "wˈI", "zˈi"};

bool is_consonant(const PhonemeCode& code) { return !is_vowel_code(code); }

bool listed(std::span<const std::string_view> list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

const char* consonant_symbol(char letter) {
  switch (letter) {
    case 'B': return "b";
    case 'C': return "ʧ";
    case 'D': return "d";
    case 'E': return "ð";
    case 'F': return "f";
    case 'G': return "ɡ";
    case 'H': return "h";
    case 'J': return "ʤ";
    case 'K': return "k";
    case 'L': return "l";
    case 'M': return "m";
    case 'N': return "n";
    case 'O': return "ʒ";
    case 'P': return "p";
    case 'Q': return "ʃ";
    case 'R': return "ɹ";
    case 'S': return "s";
    case 'T': return "t";
    case 'U': return "θ";
    case 'V': return "v";
    case 'W': return "w";
    case 'X': return "ŋ";
    case 'Y': return "j";
    case 'Z': return "z";
    default: return "";  // A and I are no consonants
  }
}

class SymbolWriter {
 public:
  SymbolWriter(std::span<const PhonemeCode> codes, std::string_view spelling, bool british)
      : codes_(codes), spelling_(spelling), british_(british) {}

  bool has(std::size_t k) const { return k < codes_.size(); }
  bool letter_at(std::size_t k, char letter) const { return has(k) && codes_[k].letter == letter; }
  bool vowel_at(std::size_t k) const { return has(k) && is_vowel_code(codes_[k]); }
  bool last(std::size_t k) const { return k + 1 == codes_.size(); }
  // The next code is R, and that R ends the word or a consonant follows it.
  bool before_final_r(std::size_t k) const {
    return letter_at(k + 1, 'R') && (last(k + 1) || (has(k + 2) && is_consonant(codes_[k + 2])));
  }

  std::string_view vowel(std::size_t k) const {
    const PhonemeCode code = codes_[k];
    const bool stressed = code.stress == 1 || code.stress == 2;
    const bool final_r = british_ && before_final_r(k);
    switch (code.letter) {
      case 'a': {
        if (!british_) return "ɑ";
        const bool rounded = (k > 0 && letter_at(k - 1, 'W')) || spelling_.find('o') != std::string_view::npos;
        return rounded && !letter_at(k + 1, 'R') ? "ɒ" : "ɑː";
      }
      case 'b':
        if (!british_) return "æ";
        return code.stress == 1 && listed(BROAD_A_WORDS, spelling_) ? "ɑː" : "a";
      case 'c':
        if (code.stress != 0) return "ʌ";
        if (!british_ && k > 0 && last(k + 1) && ((is_consonant(codes_[k - 1]) && letter_at(k + 1, 'L')) ||
                                                  ((letter_at(k - 1, 'T') || letter_at(k - 1, 'D')) && letter_at(k + 1, 'N'))))
          return "ᵊ";
        return "ə";
      case 'd': return british_ ? "ɔː" : "ɔ";
      case 'e': return final_r ? "Wə" : "W";
      case 'f': return final_r ? "Iə" : "I";
      case 'g': return final_r ? "ɛː" : "ɛ";
      case 'h':
        if (!british_) return stressed ? "ɜɹ" : "əɹ";
        if (vowel_at(k + 1)) return stressed ? "ɜːɹ" : "əɹ";
        return stressed ? "ɜː" : "ə";
      case 'i':
        if (final_r) return "ɪə";
        if (!british_ && !stressed && k > 0 && last(k + 1) && (letter_at(k + 1, 'Z') || letter_at(k + 1, 'D')) &&
            std::string_view("CDJOQSTZ").find(codes_[k - 1].letter) != std::string_view::npos)
          return "ᵻ";
        return "ɪ";
      case 'j':
        if (!british_) return "i";
        if (final_r) return "ɪə";
        return stressed ? "iː" : "i";
      case 'k': return british_ ? "Q" : "O";
      case 'l': return "Y";
      case 'm': return final_r ? "ʊə" : "ʊ";
      case 'n':
        if (!british_) return "u";
        if (final_r) return "ʊə";
        return stressed ? "uː" : "u";
      case 'o': return "A";
      default: return "";
    }
  }

  std::string_view consonant(std::size_t k) const {
    const char letter = codes_[k].letter;
    if (letter == 'R' && british_ && k > 0 && vowel_at(k - 1) && (last(k) || is_consonant(codes_[k + 1]))) return "";
    if (letter == 'T' && !british_ && k > 0 && flapped(k)) return "ɾ";
    return consonant_symbol(letter);
  }

  bool flapped(std::size_t k) const {
    const bool after_vowel = vowel_at(k - 1) || (letter_at(k - 1, 'R') && k >= 2 && vowel_at(k - 2));
    if (!after_vowel || !vowel_at(k + 1) || codes_[k + 1].stress != 0) return false;
    return !(letter_at(k + 1, 'c') && letter_at(k + 2, 'N') && last(k + 2));
  }

 private:
  std::span<const PhonemeCode> codes_;
  std::string_view spelling_;
  bool british_;
};

// Appends one space unless the buffer is empty or ends in a space, "(" or "“".
void add_separating_space(std::string& out) {
  if (out.empty() || out.ends_with(' ') || out.ends_with('(') || out.ends_with("\u201C")) return;
  out.push_back(' ');
}

std::optional<Pronunciation> word_codes(const PronunciationLexicon* lexicon, std::string_view word) {
  if (lexicon)
    if (const Pronunciation* codes = lexicon->find(word)) return *codes;
  if (auto codes = decompose_word(lexicon, word, 0)) return codes;
  return letter_to_sound(word);
}

std::string word_symbols(const PronunciationLexicon* lexicon, std::string_view word, bool british) {
  const auto codes = word_codes(lexicon, word);
  if (!codes || codes->empty()) return {};
  const auto vowels = std::count_if(codes->begin(), codes->end(), is_vowel_code);
  const bool reduced = vowels == 1 && listed(FUNCTION_WORDS, word);
  if (reduced) {
    if (word == "to") return "tə";
    if (word == "of") return "əv";
    if (word == "and") return "ənd";
    if (word == "for") return british ? "fə" : "fəɹ";
    if (word == "from") return "fɹəm";
  }
  return codes_to_symbols(*codes, word, british, reduced);
}

}  // namespace

std::string_view letter_name(char letter, bool british) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return {};
  if (british) {
    if (letter == 'O') return "ˈQ";
    if (letter == 'R') return "ˈɑː";
    if (letter == 'Z') return "zˈɛd";
  }
  return kLetterNames[static_cast<std::size_t>(letter - 'A')];
}

std::string codes_to_symbols(std::span<const PhonemeCode> codes, std::string_view spelling, bool british,
                             bool unstressed) {
  const SymbolWriter writer(codes, spelling, british);
  std::string out;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const PhonemeCode code = codes[k];
    if (is_vowel_code(code)) {
      if (!unstressed && code.stress == 1) out += "ˈ";
      if (!unstressed && code.stress == 2) out += "ˌ";
      if (code.letter <= 'o') out += writer.vowel(k);
      if (code.letter == 'h' && writer.letter_at(k + 1, 'R')) ++k;
    } else {
      out += writer.consonant(k);
    }
  }
  return out;
}

std::string phonemize(std::string_view text, bool british, const PronunciationLexicon* lexicon) {
  const std::vector<SpeechToken> tokens = normalize_for_speech(text);
  std::string out;
  std::size_t straight_quotes = 0;
  for (const SpeechToken& token : tokens) {
    switch (token.kind) {
      case SpeechTokenKind::Word:
        add_separating_space(out);
        out += word_symbols(lexicon, token.text, british);
        break;
      case SpeechTokenKind::Letters:
        for (char32_t c : text::to_scalars(token.text)) {
          add_separating_space(out);
          if (c < 0x80) out += letter_name(static_cast<char>(c), british);
        }
        break;
      case SpeechTokenKind::Punct: {
        bool opens = token.text == "(" || token.text == "\u201C";
        if (token.text == "\"") opens = straight_quotes++ % 2 == 0;
        if (opens) {
          if (!out.empty() && !out.ends_with(' ')) out.push_back(' ');
        } else {
          while (out.ends_with(' ')) out.pop_back();
        }
        out += token.text;
        break;
      }
    }
  }
  return std::string(text::trim_white_space(out));
}

std::string phonemize(std::string_view text, bool british) { return phonemize(text, british, loaded_lexicon()); }

}  // namespace vireth::voice
