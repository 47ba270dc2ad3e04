// The past and present word lists, the changing-fact classifier, the dated caveat, the date
// sentence and the office placeholders of Write requests.
#include "text/dated/dated_facts.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <vector>

#include "text/char_classes.h"
#include "text/fold/match_fold.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::dated {
namespace {

constexpr std::string_view kPastWords[] = {
    "first", "former", "previous", "formerly", "was", "were", "became", "used to", "history", "historical", "ever",
    "originally", "founded in", "invented", "died", "born", "ancient", "in the past", "last century", "fue", "foi",
    "etait", "war"};

constexpr std::string_view kNowWords[] = {
    "current", "currently", "now", "right now", "today", "tonight", "this year", "this month", "this week",
    "these days", "nowadays", "present", "presently", "at the moment", "at present", "as of now", "incumbent",
    "sitting", "latest", "newest", "most recent", "recent", "recently", "new", "still", "so far", "yet", "actuel",
    "actuelle", "actuellement", "maintenant", "aujourd hui", "cette annee", "en ce moment", "actual", "actualmente",
    "ahora", "hoy", "este ano", "atual", "atualmente", "agora", "hoje", "este ano", "aktuell", "jetzt", "heute",
    "dieses jahr", "attuale", "adesso", "oggi", "lowolowo", "bayi", "oni yii", "yanzu", "sasa", "leo", "now now",
    "dis year", "dis time", "dis week", "today today"};

struct OfficePlaceholder {
  std::string_view office;
  std::string_view title;
};
constexpr OfficePlaceholder kOfficePlaceholders[] = {
    {"prime minister", "Prime Minister"}, {"vice president", "Vice President"}, {"head of state", "Head of State"},
    {"secretary general", "Secretary-General"}, {"director general", "Director-General"}, {"chief executive", "CEO"},
    {"chief justice", "Chief Justice"}, {"head coach", "Coach"}, {"president", "President"},
    {"presidente", "President"}, {"aare", "President"}, {"premier", "Premier"}, {"governor", "Governor"},
    {"gomina", "Governor"}, {"gwamna", "Governor"}, {"mayor", "Mayor"}, {"king", "King"}, {"queen", "Queen"},
    {"pope", "Pope"}, {"chancellor", "Chancellor"}, {"ceo", "CEO"}, {"chairman", "Chairman"},
    {"chairperson", "Chair"}, {"minister", "Minister"}, {"senator", "Senator"}, {"speaker", "Speaker"},
    {"coach", "Coach"}, {"captain", "Captain"}, {"emir", "Emir"}, {"sultan", "Sultan"},
    {"ambassador", "Ambassador"}, {"commissioner", "Commissioner"}, {"principal", "Principal"}};

bool whole_phrase(std::string_view padded, std::string_view phrase) {
  const std::string probe = " " + std::string(phrase) + " ";
  return padded.find(probe) != std::string_view::npos;
}

template <std::size_t N>
bool any_whole(std::string_view padded, const std::string_view (&phrases)[N]) {
  return std::any_of(std::begin(phrases), std::end(phrases), [&](std::string_view p) { return whole_phrase(padded, p); });
}

bool occurs(std::string_view padded, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view p) { return padded.find(p) != std::string_view::npos; });
}

bool has_ascii_digit(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::span<const std::string_view> past_words() { return kPastWords; }
std::span<const std::string_view> now_words() { return kNowWords; }

ChangingFactKind asks_changing_fact(std::string_view question, bool (*live_topic)(std::string_view)) {
  using K = ChangingFactKind;
  const std::string spaced = shape::blank_out_chars(shape::normalise_text(question), U"?.,!;:");
  std::vector<std::string> words;
  for (std::string_view word : char_runs(spaced, [](char32_t c) { return !is_white_space(c); })) words.emplace_back(word);
  if (words.empty() || words.size() > 25) return K::NotChanging;
  if (std::count_if(words.begin(), words.end(), [](const std::string& w) { return has_ascii_digit(w); }) > 1)
    return K::NotChanging;
  std::string p = " ";
  for (const std::string& w : words) p += w + " ";
  const auto is_word = [&](std::initializer_list<std::string_view> list) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return std::find(list.begin(), list.end(), w) != list.end();
    });
  };

  const bool year = std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return w.size() == 4 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
  const bool past = occurs(p, {" first ", " former ", " previous ", " was ", " were ", " became ", " ex ",
                               " king of pop", " queen of soul", " king of rock", " in history", " ever "}) ||
                    year;
  if (!past) {
    if (occurs(p, {" who is ", " who's ", " whos ", " who are ", " who runs ", " who leads ", " who heads ",
                   " who rules "}) &&
        occurs(p, {" president", " prime minister", " pm ", " premier", " governor", " mayor", " king ", " queen ",
                   " monarch", " pope", " chancellor", " ceo ", " chairman", " chief justice", " speaker of",
                   " senator", " minister", " secretary general", " secretary-general", " emir", " sultan", " oba of",
                   " ooni", " archbishop", " coach of", " manager of", " captain of", " leader of", " ruler of",
                   " head of state"}))
      return K::OfficeHolder;
    if (occurs(p, {" who won", " world record", " holds the record", " record for", " champion", " title holder",
                   " richest", " top scorer", " ballon d'or", " number one ", " ranked "}))
      return K::RecordOrWinner;
  }
  if (occurs(p, {" latest ", " newest ", " most recent ", " current version", " upcoming ", " next election"}))
    return K::Recent;
  if (occurs(p, {" population of", " how many people live", " population "})) return K::Population;
  if (occurs(p, {" price", " cost of ", " exchange rate", " rate today", " interest rate", " inflation rate",
                 " rate of inflation", " minimum wage", " living wage", " rent in ", " tuition", " salary of",
                 " stamp cost", " cost to post", " how much does a stamp"}))
    return K::PriceOrRate;
  if (is_word({"yen", "fuel", "gold", "cedi", "rand", "peso", "euro", "stock", "naira", "rupee", "cedis", "reais",
               "pesos", "euros", "pound", "petrol", "diesel", "crypto", "stocks", "dollar", "rupees", "pounds",
               "bitcoin", "dollars", "shilling", "shillings"}) &&
      occurs(p, {" how much", " how many", " rate", " worth", " to the ", " price"}))
    return K::PriceOrRate;
  if (occurs(p, {" how much is", " how much are", " how much does", " how much do"}) &&
      occurs(p, {" now", " today", " these days", " currently", " per litre", " per liter", " per kg", " a bag",
                 " a packet", " packet of", " bag of"}))
    return K::PriceOrRate;
  if (occurs(p, {" vat ", " tax rate", " banned", " is it legal"})) return K::LawOrTax;
  if (occurs(p, {" ganhou", " quién ganó", " quien gano", " qui a gagné", " qui a gagne"})) return K::RecordOrWinner;
  if (occurs(p, {" preço", " preco", " cotação", " cotacao", " precio", " prix "})) return K::PriceOrRate;

  bool shape_test = false;
  if (occurs(p, {" hoje", " agora", " hoy ", " ahora", " aujourd'hui"})) {
    if (words.size() < 13) return K::LiveTopic;
    shape_test = true;
  } else {
    shape_test = words.size() >= 7;
  }
  if (shape_test) {
    const std::string& first = words.front();
    static constexpr std::string_view kShapes[] = {"what", "hows", "will", "when", "whos", "does", "how",
                                                   "who", "any", "did", "are", "what's", "latest", "whats",
                                                   "how's", "who's", "which", "where", "is"};
    if (std::find(std::begin(kShapes), std::end(kShapes), first) == std::end(kShapes)) return K::NotChanging;
  }
  return live_topic && live_topic(question) ? K::LiveTopic : K::NotChanging;
}

std::string add_dated_caveat(std::string_view answer) {
  const std::string folded = fold::pad_for_match(answer);
  if (folded.find(" may be out of date ") != std::string::npos ||
      folded.find(" check a current source ") != std::string::npos)
    return std::string(answer);
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start < answer.size()) {
    const auto end = answer.find('\n', start);
    std::string_view line = answer.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string padded = fold::pad_for_match(line);
    if (padded.find(" may have changed since vireth ") == std::string::npos &&
        trim_white_space(padded) != "worth a quick double check")
      kept.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string text;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) text += '\n';
    text.append(kept[i]);
  }
  for (auto at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n")) text.replace(at, 3, "\n\n");
  if (text.find("[Insert") != std::string::npos || text.find("[insert") != std::string::npos)
    text = std::string(NO_VERIFIED_ANSWER);
  text.resize(trim_white_space_end(text).size());
  return text + "\n\n" + std::string(DATED_CAVEAT);
}

std::optional<std::uint32_t> unsigned_decimal(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::string format_date_words(std::string_view ymd) {
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (pieces.size() < 3) {
    const auto dash = ymd.find('-', start);
    pieces.push_back(ymd.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (pieces.size() < 3) return "";
  const auto month = unsigned_decimal(pieces[1]);
  const auto day = unsigned_decimal(pieces[2]);
  if (!month || *month < 1 || *month > 12 || !day) return "";
  return "Today's date is " + std::to_string(*day) + " " + std::string(kMonths[*month - 1]) + " " +
         std::string(pieces[0]) + ".";
}

std::optional<OfficeInRequest> office_in_request(std::string_view request) {
  const std::string padded = fold::pad_for_match(request);
  if (any_whole(padded, kPastWords) && !any_whole(padded, kNowWords)) return std::nullopt;
  for (const OfficePlaceholder& row : kOfficePlaceholders)
    if (whole_phrase(padded, row.office))
      return OfficeInRequest{std::string(row.office), "[" + std::string(row.title) + "'s name]"};
  return std::nullopt;
}

}  // namespace vireth::text::dated
