// The time-sensitive phrase tables and the classifier that tests them, lifted or blocked by the
// past and present markers.
#include "text/dated/time_sensitive.h"

#include <algorithm>
#include <string>
#include <vector>

#include "text/dated/dated_facts.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"

namespace vireth::text::dated {
namespace {

constexpr std::string_view kTsOfficeWords[] = {
    "president", "presidents", "vice president", "prime minister", "pm", "premier", "governor", "governors",
    "deputy governor", "mayor", "king", "queen", "monarch", "emperor", "pope", "chancellor", "ceo",
    "chief executive", "chairman", "chairperson", "chairwoman", "chair", "head coach", "coach", "manager",
    "captain", "skipper", "leader", "ruler", "head of state", "head of government", "minister",
    "secretary general", "secretary of state", "director general", "chief justice", "speaker", "senate president",
    "senator", "emir", "sultan", "oba", "ooni", "alaafin", "obi", "archbishop", "bishop", "chief imam",
    "grand mufti", "rabbi", "patriarch", "dalai lama", "inspector general", "igp", "chief of army staff",
    "governor of the central bank", "cbn governor", "attorney general", "first lady", "head", "boss", "owner",
    "founder of", "commissioner", "chief of staff", "vice chancellor", "principal", "headmaster", "dean", "rector",
    "editor", "spokesperson", "spokesman", "ambassador", "high commissioner", "consul", "general secretary",
    "national chairman", "party chairman", "presidential candidate", "candidate", "president", "premier ministre",
    "gouverneur", "maire", "roi", "reine", "pape", "pdg", "chef d etat", "presidente", "primer ministro",
    "gobernador", "alcalde", "rey", "reina", "papa", "primeiro ministro", "governador", "prefeito", "rei",
    "rainha", "prasident", "kanzler", "bundeskanzler", "burgermeister", "konig", "sindaco", "re", "aare", "gomina",
    "oba ilu", "shugaban kasa", "gwamna", "shugaba", "onye isi ala", "gavana", "rais", "meya", "waziri mkuu", "oga"
};
constexpr std::string_view kTsHowToWords[] = {
    "how do i", "how can i", "how to", "should i", "can i", "help me", "my", "mine", "our", "we", "what does",
    "meaning of", "what is the meaning", "define", "definition", "explain", "recipe", "how do you", "teach me"
};
constexpr std::string_view kTsWhoWords[] = {
    "who", "whos", "who s", "whom", "name of", "names of", "his name", "her name", "their name", "the name",
    "who be", "who dey", "wetin be the name", "quien", "quienes", "qui", "quem", "wer", "chi", "tani", "ta ni",
    "wane", "wace", "nani", "onye", "nom du", "nombre del", "nome do", "nome da"
};
constexpr std::string_view kTsWhoRulesWords[] = {
    "who rules", "who runs", "who leads", "who governs", "who is in charge of", "who s in charge of",
    "who dey rule", "who dey lead", "who dey run", "who dey in charge", "who controls", "who owns"
};
constexpr std::string_view kTsNameRequestPhrases[] = {
    "address him by his name", "address her by her name", "address them by their name", "address him by name",
    "address her by name", "by his name", "by her name", "by name", "mention the name", "mention his name",
    "mention her name", "include the name", "include his name", "include her name", "tell him the name",
    "tell her the name", "tell them the name", "let him know the name", "let her know the name", "with his name",
    "with her name", "use his name", "use her name", "put his name", "put her name", "write his name",
    "write her name", "the name of", "s name", "name in the greeting", "their names", "their name"
};
constexpr std::string_view kTsDefinitionPhrases[] = {
    "difference between", "in economics", "meaning of", "definition of", "what does", "how does", "how do"
};
constexpr std::string_view kTsDefinitionOpeners[] = {
    " what is a ", " what is an ", " what are ", " what s a ", " whats a ", " define ", " explain "
};
constexpr std::string_view kTsPopulationPhrases[] = {
    "population", "how many people live", "how many people are in", "how many people are there in",
    "how many inhabitants", "habitants", "habitantes", "poblacion", "populacao", "einwohner", "how many people dey"
};
constexpr std::string_view kTsWeatherWords[] = {
    "weather", "forecast", "temperature", "rain", "raining", "rainy", "snow", "snowing", "sunny", "humid",
    "humidity", "storm", "hurricane", "heatwave", "meteo", "temps qu il fait", "clima", "pronostico",
    "tiempo hace", "previsao do tempo", "wetter", "e go rain", "rain go fall", "ojo", "hali ya hewa"
};
constexpr std::string_view kTsWeatherIdioms[] = {
    "weather the storm", "rain check"
};
constexpr std::string_view kTsNewsPhrases[] = {
    "news", "headlines", "breaking", "latest news", "what happened", "what s happening", "whats happening",
    "what is happening", "update on", "updates on", "situation in", "going on in", "wetin dey happen",
    "wetin happen", "actualites", "nouvelles", "noticias", "novidades", "nachrichten", "labari", "habari"
};
constexpr std::string_view kTsScorePhrases[] = {
    "score", "scores", "scoreline", "result", "results", "who won", "who win", "who don win", "won the", "winner",
    "winners", "champion", "champions", "standings", "league table", "table", "top of the league", "fixture",
    "fixtures", "election result", "election results", "who is winning", "who s winning", "leading", "final score",
    "ballon d or", "golden boot", "top scorer", "world cup", "afcon", "premier league", "champions league", "nba",
    "nfl", "super bowl", "grammy", "grammys", "oscar", "oscars", "nobel", "eurovision", "olympics", "tournament",
    "qui a gagne", "resultat", "resultats", "quien gano", "resultado", "resultados", "marcador", "quem ganhou",
    "placar", "ergebnis", "wer hat gewonnen"
};
constexpr std::string_view kTsPricePhrases[] = {
    "price", "prices", "pricing", "cost", "costs", "how much is", "how much are", "how much does", "how much do",
    "how much be", "how much e cost", "exchange rate", "rate of the", "dollar rate", "naira rate", "rate today",
    "interest rate", "inflation", "inflation rate", "stock price", "share price", "market cap", "market value",
    "worth", "fuel price", "petrol price", "gas price", "bitcoin", "crypto", "gold price", "minimum wage",
    "salary of", "fees", "fee", "tuition", "cheaper", "cheapest", "more expensive", "most expensive", "costlier",
    "fare", "fares", "tariff", "tax rate", "vat", "prix", "combien coute", "taux de change", "precio", "precios",
    "cuanto cuesta", "tipo de cambio", "preco", "precos", "quanto custa", "cotacao", "preis", "kostet",
    "wechselkurs", "wetin be the price", "elo ni", "nawa ne", "bei gani"
};
constexpr std::string_view kTsPriceExclusions[] = {
    "cost of living tips", "how much water", "how much sleep", "how much time"
};
constexpr std::string_view kTsSchedulePhrases[] = {
    "schedule", "timetable", "when is the next", "when s the next", "next match", "next game", "next election",
    "next flight", "flight", "flights", "flight status", "train times", "bus times", "opening hours", "open today",
    "closing time", "what time does", "kick off", "kickoff", "release date", "when does", "when will",
    "launch date", "deadline for", "holiday", "public holiday", "exam date", "horaire", "prochain", "prochaine",
    "horario", "proximo", "proxima", "fahrplan", "nachste"
};
constexpr std::string_view kTsPopularityPhrases[] = {
    "more popular", "most popular", "popular", "popularity", "which is better", "which one is better", "better",
    "best", "the best", "top", "top rated", "most used", "used more", "use more", "people use", "people like",
    "people love", "like more", "love more", "prefer", "market share", "market leader", "leading", "number one",
    "richest", "most valuable", "trending", "rank", "ranking", "rankings", "most users", "more users", "user base",
    "how many users", "plus populaire", "meilleur", "mas popular", "mejor", "mais popular", "melhor",
    "beliebteste", "beste"
};
constexpr std::string_view kTsComparisonExclusions[] = {
    "better to", "best way", "best time to", "is it better", "better for me", "best for me", "how to", "should i"
};
constexpr std::string_view kTsComparisonWords[] = {
    "which", "who", "what", "between", "or", "vs", "versus", "compared", "than", "people", "most", "top", "rank",
    "ranking", "market"
};
constexpr std::string_view kTsClockExclusions[] = {
    "what time is it", "what s the time", "whats the time", "what day is it", "what is the date", "today s date",
    "how are you"
};
constexpr std::string_view kTsQuestionWords[] = {
    "who", "what", "which", "where", "when", "how many", "how much", "is there", "are there", "does", "is the",
    "are the", "wetin", "qui", "que", "quel", "quelle", "quem", "qual", "wer", "was", "welche", "tani", "kini",
    "nini", "gani"
};

bool ts_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool ts_past_year(std::string_view word, std::int32_t current_year) {
  if (word.size() != 4 || !std::all_of(word.begin(), word.end(), ts_ascii_digit)) return false;
  const int year = (word[0] - '0') * 1000 + (word[1] - '0') * 100 + (word[2] - '0') * 10 + (word[3] - '0');
  return year >= 1000 && static_cast<std::int64_t>(year) <= static_cast<std::int64_t>(current_year) - 2;
}

}  // namespace

bool has_any_phrase(std::string_view padded, std::span<const std::string_view> phrases) {
  return shape::contains_any_phrase(padded, phrases);
}

bool is_comparison_question(std::string_view padded) {
  if (has_any_phrase(padded, kTsComparisonExclusions)) return false;
  return has_any_phrase(padded, kTsComparisonWords);
}

bool is_plain_current_question(std::string_view padded) {
  if (has_any_phrase(padded, kTsClockExclusions)) return false;
  return has_any_phrase(padded, kTsQuestionWords);
}

std::span<const std::string_view> name_request_phrases() { return kTsNameRequestPhrases; }

TimeSensitiveKind is_time_sensitive_question(std::string_view question, std::int32_t current_year) {
  using K = TimeSensitiveKind;
  const std::string p = fold::pad_for_match(question);
  const auto words = shape::split_words(p);
  if (words.empty() || words.size() > 60) return K::NotTimeSensitive;
  const auto with_digit = std::count_if(words.begin(), words.end(), [](std::string_view w) {
    return std::any_of(w.begin(), w.end(), ts_ascii_digit);
  });
  if (with_digit >= 2) return K::NotTimeSensitive;

  bool past = has_any_phrase(p, past_words());
  if (!past)
    past = std::any_of(words.begin(), words.end(), [&](std::string_view w) { return ts_past_year(w, current_year); });
  const bool now = has_any_phrase(p, now_words());
  const bool office = has_any_phrase(p, kTsOfficeWords);
  const bool how_to = has_any_phrase(p, kTsHowToWords);

  bool skip_who_rules = false;
  if (office) {
    if (has_any_phrase(p, kTsWhoWords)) {
      if (now || !past) return K::OfficeHolder;
      skip_who_rules = true;
    } else if (now) {
      return K::OfficeHolder;
    } else if (has_any_phrase(p, kTsNameRequestPhrases)) {
      if (!past) return K::OfficeHolder;
      skip_who_rules = true;
    }
  }
  if (!skip_who_rules && !past && has_any_phrase(p, kTsWhoRulesWords)) return K::OfficeHolder;

  const bool opens_definition = std::any_of(std::begin(kTsDefinitionOpeners), std::end(kTsDefinitionOpeners),
                                            [&](std::string_view o) { return p.starts_with(o); });
  if ((opens_definition || has_any_phrase(p, kTsDefinitionPhrases)) && !now) return K::NotTimeSensitive;
  if (has_any_phrase(p, kTsPopulationPhrases) && !past) return K::Population;
  if (has_any_phrase(p, kTsWeatherWords) && !past && !has_any_phrase(p, kTsWeatherIdioms)) return K::Weather;
  if (has_any_phrase(p, kTsNewsPhrases) && !how_to) return K::News;
  if (has_any_phrase(p, kTsScorePhrases) && !how_to && (!past || now)) return K::Score;
  if (has_any_phrase(p, kTsPricePhrases) && (!past || now) && !has_any_phrase(p, kTsPriceExclusions)) return K::Price;
  if (has_any_phrase(p, kTsSchedulePhrases) && !how_to && !past) return K::Schedule;
  if (has_any_phrase(p, kTsPopularityPhrases)) {
    if (past && !now) return K::NotTimeSensitive;
    if (is_comparison_question(p)) return K::Comparison;
  }
  if (now && !how_to && !past && is_plain_current_question(p)) return K::CurrentQuestion;
  return K::NotTimeSensitive;
}

}  // namespace vireth::text::dated
