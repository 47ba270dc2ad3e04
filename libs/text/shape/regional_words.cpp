// The region table (country codes and place words), the currency table, and the region and
// locale-convention lookups over them.
#include "text/shape/regional_words.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

struct RegionRow {
  UserRegion region;
  std::vector<std::string_view> countries;
  std::vector<std::string_view> places;
};

const std::vector<RegionRow>& regions() {
  static const std::vector<RegionRow> rows = {
      {{"ng", "Nigeria", "Nigerian"}, {"NG"},
       {"nigeria", "nigerian", "nigerians", "naija", "9ja", "lagos", "abuja", "ibadan", "port harcourt", "kano",
        "enugu", "yoruba", "igbo", "hausa", "lagosian"}},
      {{"gh", "Ghana", "Ghanaian"}, {"GH"}, {"ghana", "ghanaian", "ghanaians", "accra", "kumasi", "twi", "ashanti"}},
      {{"ke", "Kenya", "Kenyan"}, {"KE"}, {"kenya", "kenyan", "kenyans", "nairobi", "mombasa", "kisumu"}},
      {{"za", "South Africa", "South African"}, {"ZA"},
       {"south africa", "south african", "south africans", "mzansi", "joburg", "johannesburg", "cape town", "durban",
        "pretoria", "soweto", "saffa"}},
      {{"in", "India", "Indian"}, {"IN"},
       {"india", "indian", "indians", "desi", "bollywood", "mumbai", "delhi", "bangalore", "bengaluru", "chennai",
        "kolkata", "hyderabad"}},
      {{"uk", "the UK", "British"}, {"GB"},
       {"uk", "british", "britain", "great britain", "england", "scotland", "scottish", "wales", "welsh", "london",
        "londoner", "brit", "brits", "manchester"}},
      {{"us", "the US", "American"}, {"US"},
       {"america", "american", "americans", "usa", "united states", "new york", "texas", "california", "chicago",
        "yankee"}},
      {{"br", "Brazil", "Brazilian"}, {"BR"}, {"brazil", "brazilian", "brazilians", "brasil", "rio", "sao paulo"}},
      {{"ph", "the Philippines", "Filipino"}, {"PH"},
       {"philippines", "filipino", "filipinos", "filipina", "pinoy", "pinay", "manila", "cebu"}},
      {{"arab", "the Arab world", "Arab"},
       {"AE", "SA", "EG", "QA", "KW", "BH", "OM", "JO", "LB", "MA", "DZ", "TN", "IQ", "SY", "YE"},
       {"arab", "arabs", "arabic", "arab world", "middle east", "middle eastern", "emirati", "emiratis", "dubai",
        "abu dhabi", "saudi", "saudis", "riyadh", "jeddah", "egypt", "egyptian", "egyptians", "cairo", "qatar",
        "qatari", "doha", "kuwait", "kuwaiti", "jordan", "jordanian", "lebanon", "lebanese", "beirut", "khaleeji",
        "moroccan", "morocco"}},
      {{"jm", "Jamaica", "Jamaican"}, {"JM"}, {"jamaica", "jamaican", "jamaicans", "kingston"}},
      {{"ug", "Uganda", "Ugandan"}, {"UG"}, {"uganda", "ugandan", "ugandans", "kampala"}},
      {{"tz", "Tanzania", "Tanzanian"}, {"TZ"}, {"tanzania", "tanzanian", "tanzanians", "dar es salaam"}},
      {{"cm", "Cameroon", "Cameroonian"}, {"CM"}, {"cameroon", "cameroonian", "cameroonians", "douala", "yaounde"}},
      {{"zw", "Zimbabwe", "Zimbabwean"}, {"ZW"}, {"zimbabwe", "zimbabwean", "zimbabweans", "harare"}},
      {{"pk", "Pakistan", "Pakistani"}, {"PK"}, {"pakistan", "pakistani", "pakistanis", "karachi", "lahore"}},
      {{"au", "Australia", "Australian"}, {"AU"},
       {"australia", "australian", "australians", "aussie", "aussies", "sydney", "melbourne"}},
      {{"ca", "Canada", "Canadian"}, {"CA"}, {"canada", "canadian", "canadians", "toronto"}},
      {{"ie", "Ireland", "Irish"}, {"IE"}, {"ireland", "irish", "dublin"}},
      {{"mx", "Mexico", "Mexican"}, {"MX"}, {"mexico", "mexican", "mexicans"}},
  };
  return rows;
}

constexpr std::string_view kStyleWords[] = {
    "joke", "jokes", "humour", "humor", "style", "pun", "puns", "riddle", "riddles", "poem", "story", "stories",
    "wedding", "friends", "friend", "audience", "people", "food", "version", "references", "twist", "flavour",
    "flavor", "vibes", "vibe", "theme", "aunty", "aunties", "parents", "mum", "mom", "dad", "family", "comedy",
    "slang"};

constexpr CurrencyRow kCurrencies[] = {
    {"NG", "₦", "naira", "Nigeria"}, {"GH", "GH₵", "cedis", "Ghana"}, {"KE", "KSh", "Kenyan shillings", "Kenya"},
    {"ZA", "R", "rand", "South Africa"}, {"IN", "₹", "rupees", "India"},
    {"GB", "£", "pounds", "the United Kingdom"}, {"US", "$", "dollars", "the United States"},
    {"BR", "R$", "reais", "Brazil"}, {"PH", "₱", "pesos", "the Philippines"},
    {"AE", "AED", "dirhams", "the United Arab Emirates"}, {"SA", "SAR", "riyals", "Saudi Arabia"},
    {"EG", "EGP", "Egyptian pounds", "Egypt"}, {"QA", "QAR", "riyals", "Qatar"}, {"KW", "KWD", "dinars", "Kuwait"},
    {"BH", "BHD", "dinars", "Bahrain"}, {"OM", "OMR", "rials", "Oman"}, {"JO", "JOD", "dinars", "Jordan"},
    {"LB", "LBP", "Lebanese pounds", "Lebanon"}, {"MA", "MAD", "dirhams", "Morocco"},
    {"DZ", "DZD", "dinars", "Algeria"}, {"TN", "TND", "dinars", "Tunisia"},
    {"UG", "USh", "Ugandan shillings", "Uganda"}, {"TZ", "TSh", "Tanzanian shillings", "Tanzania"},
    {"RW", "RWF", "Rwandan francs", "Rwanda"}, {"ET", "Br", "birr", "Ethiopia"},
    {"CM", "FCFA", "CFA francs", "Cameroon"}, {"SN", "CFA", "CFA francs", "Senegal"},
    {"CI", "CFA", "CFA francs", "Côte d'Ivoire"}, {"ZM", "K", "kwacha", "Zambia"},
    {"ZW", "US$", "dollars", "Zimbabwe"}, {"BW", "P", "pula", "Botswana"},
    {"NA", "N$", "Namibian dollars", "Namibia"}, {"LR", "L$", "Liberian dollars", "Liberia"},
    {"SL", "Le", "leones", "Sierra Leone"}, {"GM", "D", "dalasi", "The Gambia"}, {"PK", "Rs", "rupees", "Pakistan"},
    {"BD", "৳", "taka", "Bangladesh"}, {"LK", "Rs", "rupees", "Sri Lanka"}, {"NP", "Rs", "rupees", "Nepal"},
    {"CA", "$", "dollars", "Canada"}, {"AU", "$", "dollars", "Australia"}, {"NZ", "$", "dollars", "New Zealand"},
    {"IE", "€", "euros", "Ireland"}, {"FR", "€", "euros", "France"}, {"DE", "€", "euros", "Germany"},
    {"ES", "€", "euros", "Spain"}, {"IT", "€", "euros", "Italy"}, {"NL", "€", "euros", "the Netherlands"},
    {"PT", "€", "euros", "Portugal"}, {"BE", "€", "euros", "Belgium"}, {"AT", "€", "euros", "Austria"},
    {"JM", "J$", "Jamaican dollars", "Jamaica"}, {"TT", "TT$", "dollars", "Trinidad and Tobago"},
    {"MX", "$", "pesos", "Mexico"}, {"JP", "¥", "yen", "Japan"}, {"CN", "¥", "yuan", "China"},
    {"KR", "₩", "won", "South Korea"}, {"ID", "Rp", "rupiah", "Indonesia"}, {"MY", "RM", "ringgit", "Malaysia"},
    {"SG", "S$", "Singapore dollars", "Singapore"}, {"TR", "₺", "lira", "Turkey"}, {"IL", "₪", "shekels", "Israel"},
    {"CH", "CHF", "francs", "Switzerland"}, {"SE", "kr", "kronor", "Sweden"}, {"PL", "zł", "złoty", "Poland"}};

const CurrencyRow* currency_of(std::string_view code) {
  for (const CurrencyRow& row : kCurrencies)
    if (row.country == code) return &row;
  return nullptr;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::span<const CurrencyRow> currency_table() { return kCurrencies; }

std::optional<UserRegion> detect_user_region(std::string_view request) {
  const std::string folded = fold_hyphens_for_match(request);
  struct Candidate {
    std::size_t position;
    const UserRegion* region;
    bool styled;
  };
  std::vector<Candidate> candidates;
  for (const RegionRow& row : regions()) {
    for (std::string_view place : row.places) {
      const std::string probe = " " + std::string(place) + " ";
      for (auto at = folded.find(probe); at != std::string::npos; at = folded.find(probe, at + probe.size())) {
        const std::size_t next = at + probe.size();
        const auto end = folded.find(' ', next);
        const std::string_view word = std::string_view(folded).substr(next, end == std::string::npos ? end : end - next);
        const bool styled = std::find(std::begin(kStyleWords), std::end(kStyleWords), word) != std::end(kStyleWords);
        candidates.push_back({at, &row.region, styled});
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
  for (const Candidate& c : candidates)
    if (c.styled) return *c.region;
  if (!candidates.empty()) return *candidates.front().region;
  return std::nullopt;
}

std::optional<UserRegion> region_of_country(std::string_view code) {
  const std::string wanted = ascii_upper(trim_white_space(code));
  for (const RegionRow& row : regions())
    if (std::find(row.countries.begin(), row.countries.end(), wanted) != row.countries.end()) return row.region;
  return std::nullopt;
}

RegionalConventions regional_conventions(const std::optional<std::string>& locale) {
  RegionalConventions out;
  if (!locale) return out;
  std::string id(trim_white_space(*locale));
  for (char& c : id) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  std::optional<std::string> country;
  const auto rg = id.find("rg=");
  if (rg != std::string::npos && rg + 5 <= id.size() && ascii_letter(id[rg + 3]) && ascii_letter(id[rg + 4])) {
    country = id.substr(rg + 3, 2);
  } else {
    const std::string_view base = std::string_view(id).substr(0, id.find_first_of("@."));
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      const auto dash = base.find('-', start);
      pieces.push_back(base.substr(start, dash == std::string_view::npos ? dash : dash - start));
      if (dash == std::string_view::npos) break;
      start = dash + 1;
    }
    if (pieces.size() == 1) {
      const std::string_view only = pieces.front();
      if (only.size() == 2 && only != "en" && currency_of(ascii_upper(only))) country = std::string(only);
    } else {
      for (std::size_t i = 1; i < pieces.size() && !country; ++i)
        if (pieces[i].size() == 2 && ascii_letter(pieces[i][0]) && ascii_letter(pieces[i][1]))
          country = std::string(pieces[i]);
    }
  }
  if (!country) return out;
  out.country = ascii_upper(*country);
  if (const CurrencyRow* row = currency_of(*out.country)) {
    out.currency_symbol = std::string(row->symbol);
    out.country_name = std::string(row->country_name);
  }
  if (*out.country == "US" || *out.country == "PH") out.date_order = kMonthDayYear;
  out.metric = *out.country != "US";
  return out;
}

}  // namespace vireth::text::shape
