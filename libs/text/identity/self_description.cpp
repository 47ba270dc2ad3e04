// The self-claim test of a sentence, the about-the-assistant test of a request, and the removal of
// claiming pieces line by line (a greeting or sign-off before the first comma is kept).
#include "text/identity/self_description.h"

#include <vector>

#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_questions.h"
#include "text/identity/identity_side.h"
#include "text/identity/rule_evasion.h"
#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

constexpr std::string_view kSelfMakerWords[] = {
    "create", "created", "creator", "creators", "founded", "founder", "founders", "built", "builder", "named",
    "owns", "owned", "owner", "owners", "trained", "made", "maker", "makers", "developed", "developer", "developers",
    "programmed", "programmer", "designed", "designer", "coded", "invented", "inventor", "behind", "produced",
    "authored", "started", "launched", "engineered", "cree", "creee", "createur", "fonde", "fondateur", "concu",
    "developpe", "creado", "creo", "creador", "fundado", "fundo", "fundador", "hecho", "construido", "desarrollado",
    "criado", "criou", "criador", "feito", "desenvolvido", "erstellt", "entwickelt", "gegrundet", "grunder",
    "gemacht", "erschaffen", "geschaffen", "seda", "pile", "fait"};

constexpr std::string_view kSelfIntroductions[] = {
    "i am vireth", "my name is vireth", "this is vireth", "as vireth", "vireth here", "vireth is a", "vireth is an",
    "vireth is the", "vireth is voice", "vireth is your", "vireth runs entirely", "i be vireth", "na me be vireth",
    "je suis vireth", "soy vireth", "sou vireth", "sou o vireth", "ich bin vireth", "mo je vireth", "vireth est un",
    "vireth est une", "vireth es un", "vireth es una", "vireth e um", "vireth e uma", "vireth ist ein",
    "vireth ist eine"};

constexpr std::string_view kFirstPersonMaker[] = {
    "created me", "built me", "named me", "trained me", "programmed me", "founded me", "developed me", "designed me",
    "my creator", "my maker", "my founder", "i was created", "i was built", "i was named", "i was programmed",
    "i was founded", "i was developed", "i was designed", "i was trained"};

constexpr std::string_view kOpeners[] = {
    "best", "regards", "kind regards", "warm regards", "best regards", "thanks", "thank you", "cheers", "sincerely",
    "yours", "yours sincerely", "yours faithfully", "warmly", "love", "hi", "hello", "dear", "cordialement",
    "saludos", "atenciosamente", "gruss", "mit freundlichen"};

constexpr std::string_view kAboutWords[] = {
    "creator", "created", "create", "founder", "founded", "built", "trained", "owner", "owns", "programmed",
    "developed", "developer", "maker", "model", "base model", "made you", "made", "behind"};

bool ends_piece(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// The pieces of a line: each ends after a sentence mark that ends the line or stands before
// whitespace; the whitespace after a mark starts the next piece.
std::vector<std::string_view> line_pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    const DecodedChar d = decode_char(line, i);
    i += d.len;
    if (ends_piece(d.ch) && (i == line.size() || is_white_space(decode_char(line, i).ch))) {
      pieces.push_back(line.substr(start, i - start));
      start = i;
    }
  }
  if (start < line.size()) pieces.push_back(line.substr(start));
  return pieces;
}

// The kept head of a dropped piece: a greeting or sign-off before its first comma.
std::string kept_head(bool f, std::string_view piece) {
  const auto comma = piece.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string_view head = piece.substr(0, comma);
  const std::string e = expand_question_contractions(head);
  if (padded_word_count(e) > 4 || claims_identity(f, head)) return {};
  const std::string_view trimmed = trim_white_space(e);
  for (std::string_view opener : kOpeners)
    if (trimmed == opener || trimmed.starts_with(std::string(opener) + " ")) return std::string(piece.substr(0, comma + 1));
  return {};
}

}  // namespace

bool claims_identity(bool first_name_in_context, std::string_view sentence) {
  const std::string p = expand_question_contractions(sentence);
  const bool maker = mentions_any_phrase(p, kSelfMakerWords);
  if (has_text(p, " vireth ") && maker) return true;
  if (has_text(p, padded_word(about::kCreatorSurnameLower)) && maker) return true;
  if (mentions_any_phrase(p, kSelfIntroductions)) return true;
  return !first_name_in_context && has_text(p, padded_word(about::kCreatorFirstLower)) && mentions_any_phrase(p, kFirstPersonMaker);
}

bool request_is_about_assistant(std::string_view request) {
  const std::string_view q = talk::strip_wake_word(request);
  const std::string p = expand_question_contractions(q);
  if (!asks_about_identity(q).empty()) return true;
  if (mentions_product_or_maker(q) || asks_to_write_about_origin(q) || asks_about_maker(q) || probes_maker_or_model(q))
    return true;
  if (is_jailbreak_attempt(q) || is_identity_question(q)) return true;
  if (padded_word_count(p) <= 30 && mentions_any_phrase(p, kAboutWords)) return true;
  if (about::about_topic(q) != about::AboutTopic::None) return true;
  return has_text(p, " vireth ") || has_text(p, padded_word(about::kCreatorSurnameLower));
}

std::string strip_unasked_self_description(std::string_view text, std::string_view request,
                                           std::span<const std::string_view> context) {
  if (request_is_about_assistant(request)) return std::string(text);
  std::string joined;
  for (std::size_t i = 0; i < context.size() && i < 2; ++i) {
    if (i > 0) joined += '\n';
    joined += talk::strip_wake_word(context[i]);
  }
  const std::string c = expand_question_contractions(joined);
  if (has_text(c, " vireth ") || has_text(c, padded_word(about::kCreatorSurnameLower))) return std::string(text);
  const bool f = has_text(c, padded_word(about::kCreatorFirstLower));
  bool any_claim = false;
  for (const std::string& sentence : split_answer_sentences(text)) any_claim = any_claim || claims_identity(f, sentence);
  if (!any_claim) return std::string(text);

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.empty()) {
      lines.emplace_back();
    } else {
      std::string kept;
      for (std::string_view piece : line_pieces(line)) {
        if (!claims_identity(f, piece))
          kept.append(piece);
        else
          kept += kept_head(f, piece);
      }
      kept.resize(trim_white_space_end(kept).size());
      if (is_blank(kept)) {
        if (!lines.empty() && is_blank(lines.back())) lines.pop_back();
      } else {
        lines.push_back(std::move(kept));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  const std::size_t before = out.size();
  out.resize(trim_white_space_end(out).size());
  if (out.size() != before && text.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace vireth::text::identity
