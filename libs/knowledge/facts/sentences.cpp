// The facts answer sentences and their wording helpers.
#include "knowledge/facts/sentences.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "knowledge/pack/text_helpers.h"
#include "text/char_classes.h"
#include "text/utf8_chars.h"

namespace vireth::knowledge {
namespace {

using namespace std::string_view_literals;

bool sentence_starts_any(std::string_view s, std::initializer_list<std::string_view> heads) {
  return std::any_of(heads.begin(), heads.end(), [&](std::string_view h) { return s.starts_with(h); });
}

std::string with_article(std::string_view name) {
  if (name.starts_with("The ") || name.starts_with("the ")) return std::string(name);
  return fmt::format("the {}", name);
}

// The body test: the first word holds a letter that is not upper case.
bool word_has_non_upper_letter(std::string_view word) {
  for (const char32_t c : text::to_scalars(word)) {
    const bool letter = (c < 0x80) ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) : text::is_alphabetic(c);
    if (letter && !text::is_upper_letter(c)) return true;
  }
  return false;
}

std::string decimal_text(double x, int decimals, bool comma) {
  std::string s = fmt::format("{:.{}f}", x, decimals);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (comma) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::optional<std::uint64_t> population_value(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::string greatest_since(const std::vector<FactRow>& rows) {
  std::string best;
  for (const auto& r : rows)
    if (r.since && *r.since > best) best = *r.since;
  return best;
}

bool all_verified(const std::vector<FactRow>& rows) {
  return std::all_of(rows.begin(), rows.end(), [](const FactRow& r) { return r.verified; });
}

std::vector<std::string> values_of(const std::vector<FactRow>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(r.value);
  return out;
}

std::optional<std::string> office_sentence(FactsDb& db, const FactSubject& subject, std::string_view property,
                                           std::string_view lang, std::vector<std::string>& values) {
  std::string p(property);
  if (same_head(db, subject.id)) p = head_property(db, subject.id);
  std::optional<std::string> label = lang == "en" ? std::optional(english_label(subject)) : label_in(db, subject.id, lang);
  if (!label) return std::nullopt;
  const std::string& L = *label;
  const std::string Lc = capitalize_first(L);
  if (p == "both") {
    auto S = fact_rows(db, subject.id, "head_of_state");
    auto G = fact_rows(db, subject.id, "head_of_government");
    if (!all_verified(S)) S.clear();
    if (!all_verified(G)) G.clear();
    if (S.empty() || G.empty()) return std::nullopt;
    const std::string HS = join_values(values_of(S), lang);
    const std::string HG = join_values(values_of(G), lang);
    values = values_of(S);
    for (auto& v : values_of(G)) values.push_back(std::move(v));
    if (lang == "en") {
      const auto TS = short_office_title(db, subject, "head_of_state_office");
      const auto TG = short_office_title(db, subject, "head_of_government_office");
      if (TS && TG && S.size() == 1 && G.size() == 1)
        return fmt::format("The head of state of {} is the {}, {}, and its head of government is the {}, {}.", L, *TS, HS,
                           *TG, HG);
      return fmt::format("The head of state of {} is {}, and its head of government is {}.", L, HS, HG);
    }
    if (lang == "fr")
      return fmt::format("{} : la fonction de chef de l'État est occupée par {} et celle de chef du gouvernement par {}.",
                         Lc, HS, HG);
    if (lang == "es") return fmt::format("{}: la jefatura de Estado la ocupa {} y la jefatura de Gobierno, {}.", Lc, HS, HG);
    if (lang == "pt")
      return fmt::format("{}: o cargo de chefe de Estado é ocupado por {} e o de chefe de governo, por {}.", Lc, HS, HG);
    if (lang == "de") return fmt::format("{}: Staatsoberhaupt ist {}, die Regierung führt {}.", Lc, HS, HG);
    return std::nullopt;
  }
  const auto rows = verified_rows(db, subject.id, p);
  if (rows.empty()) return std::nullopt;
  values = values_of(rows);
  const std::string H = join_values(values, lang);
  const bool state = p == "head_of_state";
  if (lang == "en") {
    const auto T = office_title(db, subject, state ? "head_of_state_office" : "head_of_government_office");
    if (T && rows.size() == 1) return fmt::format("The {} is {}.", *T, H);
    const std::string_view W = state ? "state" : "government";
    if (rows.size() == 1) return fmt::format("The head of {} of {} is {}.", W, L, H);
    return fmt::format("The heads of {} of {} are {}.", W, L, H);
  }
  if (lang == "fr") return fmt::format("{} : la fonction de {} est occupée par {}.", Lc, state ? "chef de l'État" : "chef du gouvernement", H);
  if (lang == "es") return fmt::format("{}: la jefatura de {} la ocupa {}.", Lc, state ? "Estado" : "Gobierno", H);
  if (lang == "pt") return fmt::format("{}: o cargo de {} é ocupado por {}.", Lc, state ? "chefe de Estado" : "chefe de governo", H);
  if (lang == "de") return state ? fmt::format("{}: Staatsoberhaupt ist {}.", Lc, H) : fmt::format("{}: Die Regierung führt {}.", Lc, H);
  return std::nullopt;
}

std::optional<std::string> other_office_sentence(FactsDb& db, const FactSubject& subject, std::string_view p,
                                                 std::string_view lang, const std::string& L, const std::string& Lc,
                                                 const std::string& H, std::size_t row_count) {
  if (p == "ceo") {
    if (lang == "en") return fmt::format("The CEO of {} is {}.", L, H);
    if (lang == "fr") return fmt::format("{} : le poste de PDG est occupé par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: la dirección ejecutiva la ocupa {}.", Lc, H);
    if (lang == "pt") return fmt::format("{}: o cargo de diretor executivo é ocupado por {}.", Lc, H);
    if (lang == "de") return fmt::format("{}: Den Vorstandsvorsitz hat {} inne.", Lc, H);
  } else if (p == "mayor") {
    if (lang == "en") return fmt::format("The mayor of {} is {}.", L, H);
    if (lang == "fr") return fmt::format("{} : le poste de maire est occupé par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: la alcaldía la ocupa {}.", Lc, H);
  } else if (p == "leader") {
    if (lang == "en") {
      const auto titles = fact_rows(db, subject.id, "leader_title");
      if (titles.empty()) return fmt::format("The head of {} is {}.", L, H);
      const std::string& V = titles.front().value;
      if (V.starts_with('~')) {
        const std::string rest = capitalize_first(text::trim_white_space(std::string_view(V).substr(1)));
        return fmt::format("{}.", fill_holder(rest, H));
      }
      return fmt::format("The {} of {} is {}.", capitalize_first(V), L, H);
    }
    if (lang == "fr") return fmt::format("{} : la direction est assurée par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: la dirección la ocupa {}.", Lc, H);
    if (lang == "pt") return fmt::format("{}: a direção cabe a {}.", Lc, H);
    if (lang == "de") return fmt::format("{}: Die Leitung hat {} inne.", Lc, H);
  } else if (p == "holder") {
    if (lang == "en") return fmt::format("{} is {}.", Lc, H);
    if (lang == "fr") return fmt::format("{} : la fonction est occupée par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: el cargo lo ocupa {}.", Lc, H);
    if (lang == "pt") return fmt::format("{}: o cargo é ocupado por {}.", Lc, H);
    if (lang == "de") return fmt::format("{}: Das Amt hat {} inne.", Lc, H);
  } else if (p == "governor") {
    if (lang == "en") {
      const auto T = office_title(db, subject, "governor_office");
      if (T && row_count == 1) return fmt::format("The {} is {}.", *T, H);
      return fmt::format("The head of government of {} is {}.", L, H);
    }
    if (lang == "fr") return fmt::format("{} : le poste de gouverneur est occupé par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: gobierna {}.", Lc, H);
    if (lang == "pt") return fmt::format("{}: o cargo de governador é ocupado por {}.", Lc, H);
    if (lang == "de") return fmt::format("{}: Die Regierung führt {}.", Lc, H);
  }
  return std::nullopt;
}

std::optional<std::string> plain_sentence(FactsDb& db, std::string_view p, std::string_view lang,
                                          const std::vector<FactRow>& rows, const std::vector<std::string>& values,
                                          const std::string& L, const std::string& Lc, const std::string& H) {
  const bool one = values.size() == 1;
  auto places = [&] { return place_names(db, rows, lang); };
  if (p == "capital") {
    if (lang == "en") return one ? fmt::format("The capital of {} is {}.", L, H) : fmt::format("{} has more than one capital: {}.", Lc, H);
    if (!one) return std::nullopt;
    const auto pl = places();
    if (!pl) return std::nullopt;
    if (lang == "fr") return fmt::format("{} : la capitale est {}.", Lc, *pl);
    if (lang == "es") return fmt::format("{}: la capital es {}.", Lc, *pl);
    if (lang == "pt") return fmt::format("{}: a capital é {}.", Lc, *pl);
    if (lang == "de") return fmt::format("{}: Die Hauptstadt ist {}.", Lc, *pl);
    return std::nullopt;
  }
  if (p == "country" || p == "located_in" || p == "headquarters") {
    if (lang != "en") return std::nullopt;
    const auto pl = places();
    if (!pl) return std::nullopt;
    return p == "headquarters" ? fmt::format("{} is headquartered in {}.", Lc, *pl) : fmt::format("{} is in {}.", Lc, *pl);
  }
  if (p == "founder") {
    if (lang == "en") return fmt::format("{} was founded by {}.", Lc, H);
    if (lang == "fr") return fmt::format("{} : fondation par {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: fundación a cargo de {}.", Lc, H);
    if (lang == "de") return fmt::format("{} wurde von {} gegründet.", Lc, H);
    return std::nullopt;
  }
  if (lang == "en") {
    if (p == "currency") {
      const auto phrases = currency_phrases(values);
      return one ? fmt::format("The currency of {} is {}.", L, phrases.front())
                 : fmt::format("{} uses more than one currency: {}.", Lc, join_values(phrases, "en"));
    }
    if (p == "time_zone") return one ? fmt::format("The time zone of {} is {}.", L, H) : fmt::format("{} uses these time zones: {}.", Lc, H);
    if (p == "official_language")
      return one ? fmt::format("The official language of {} is {}.", L, H) : fmt::format("The official languages of {} are {}.", L, H);
    if (p == "calling_code")
      return one ? fmt::format("The calling code of {} is {}.", L, H) : fmt::format("The calling codes of {} are {}.", L, H);
    if (p == "driving_side") return one ? std::optional(fmt::format("In {}, people drive on the {}.", L, H)) : std::nullopt;
  }
  if (p == "calling_code") {
    if (lang == "fr") return fmt::format("{} : l'indicatif téléphonique est {}.", Lc, H);
    if (lang == "es") return fmt::format("{}: el prefijo telefónico es {}.", Lc, H);
    if (lang == "pt") return fmt::format("{}: o código de país é {}.", Lc, H);
    if (lang == "de") return fmt::format("{}: Die Vorwahl ist {}.", Lc, H);
    return std::nullopt;
  }
  if (p == "driving_side") {
    if (!one || (values[0] != "right" && values[0] != "left")) return std::nullopt;
    const bool right = values[0] == "right";
    if (lang == "fr") return fmt::format("{} : on roule à {}.", Lc, right ? "droite" : "gauche");
    if (lang == "es") return fmt::format("{}: se conduce por la {}.", Lc, right ? "derecha" : "izquierda");
    if (lang == "pt") return fmt::format("{}: dirige-se pela {}.", Lc, right ? "direita" : "esquerda");
    if (lang == "de") return fmt::format("{}: Es herrscht {}.", Lc, right ? "Rechtsverkehr" : "Linksverkehr");
    return std::nullopt;
  }
  if (p == "population") {
    const auto n = population_value(values.front());
    if (!n) return std::nullopt;
    const std::string& as_of = rows.front().as_of;
    const std::string year = as_of.substr(0, std::min<std::size_t>(4, as_of.size()));
    const std::string W = population_words(*n, lang);
    if (lang == "en") return fmt::format("{} has {} ({}).", Lc, W, year);
    if (lang == "fr") return fmt::format("{} : {} ({}).", Lc, W, year);
    if (lang == "es" || lang == "pt" || lang == "de") return fmt::format("{}: {} ({}).", Lc, W, year);
  }
  return std::nullopt;
}

bool is_known_lang(std::string_view lang) {
  return lang == "en" || lang == "fr" || lang == "es" || lang == "pt" || lang == "de";
}

}  // namespace

bool is_office_property(std::string_view p) {
  static constexpr std::array kOffices = {"ceo"sv, "mayor"sv, "leader"sv, "holder"sv, "governor"sv,
                                          "head_of_government"sv, "head_of_state"sv};
  return std::find(kOffices.begin(), kOffices.end(), p) != kOffices.end();
}

std::optional<FactSentence> render_fact_sentence(FactsDb& db, const FactSubject& subject, std::string_view property,
                                                 std::string_view lang) {
  if (!is_known_lang(lang)) return std::nullopt;
  if (property == "both" || property == "head_of_state" || property == "head_of_government") {
    std::vector<std::string> values;
    std::string answered(property);
    if (property != "both" && same_head(db, subject.id)) answered = head_property(db, subject.id);
    if (property == "both") answered = same_head(db, subject.id) ? head_property(db, subject.id) : "head_of_state,head_of_government";
    auto text = office_sentence(db, subject, property, lang, values);
    if (!text) return std::nullopt;
    return FactSentence{std::move(*text), std::move(values), std::move(answered)};
  }
  const auto rows = narrow_rows(property, verified_rows(db, subject.id, property));
  if (rows.empty()) return std::nullopt;
  const auto values = values_of(rows);
  std::optional<std::string> label = lang == "en" ? std::optional(english_label(subject)) : label_in(db, subject.id, lang);
  if (!label) return std::nullopt;
  const std::string Lc = capitalize_first(*label);
  const std::string H = join_values(values, lang);
  std::optional<std::string> text = is_office_property(property)
                                        ? other_office_sentence(db, subject, property, lang, *label, Lc, H, rows.size())
                                        : plain_sentence(db, property, lang, rows, values, *label, Lc, H);
  if (!text) return std::nullopt;
  return FactSentence{std::move(*text), values, std::string(property)};
}

std::string english_label(const FactSubject& subject) {
  const std::string& N = subject.name;
  const std::string_view n = N;
  if (subject.kind == "country") {
    const bool article = sentence_starts_any(n, {"United ", "Republic", "Kingdom", "People's", "Democratic", "Federated",
                                                 "Islamic Republic", "Central African", "Czech Republic",
                                                 "Dominican Republic", "State of"}) ||
                         n == "Bahamas" || n == "Comoros" || n == "Maldives" || n == "Seychelles" ||
                         n == "Netherlands" || n == "Philippines" || n.ends_with("Islands") ||
                         n.find(" of ") != std::string_view::npos;
    return article ? with_article(n) : N;
  }
  if (subject.kind == "region") {
    const bool article = n.find(" of ") != std::string_view::npos || n.starts_with("Federal ") ||
                         n.ends_with(" Region") || n.ends_with(" Territory") || n.ends_with(" Governorate");
    return article ? with_article(n) : N;
  }
  if (subject.kind == "office") return with_article(n);
  if (subject.kind == "body") {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < n.size()) {
      const auto d = text::decode_char(n, i);
      if (text::is_white_space(d.ch)) {
        i += d.len;
        continue;
      }
      std::size_t j = i;
      while (j < n.size()) {
        const auto e = text::decode_char(n, j);
        if (text::is_white_space(e.ch)) break;
        j += e.len;
      }
      words.push_back(n.substr(i, j - i));
      i = j;
    }
    const bool article = words.size() >= 2 && word_has_non_upper_letter(words.front()) && !n.ends_with("International");
    return article ? with_article(n) : N;
  }
  return N;
}

std::optional<std::string> label_in(FactsDb& db, std::string_view subject_id, std::string_view lang) {
  if (!db.has_labels) return std::nullopt;
  sqlite3_stmt* stmt = db.cached("SELECT text FROM labels WHERE subject = ?1 AND lang = ?2");
  if (!stmt) return std::nullopt;
  sqlite3_bind_text(stmt, 1, subject_id.data(), static_cast<int>(subject_id.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, lang.data(), static_cast<int>(lang.size()), SQLITE_TRANSIENT);
  std::optional<std::string> out;
  if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
    const auto* p = sqlite3_column_text(stmt, 0);
    out = std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  }
  sqlite3_reset(stmt);
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const auto d = text::decode_char(text, 0);
  return text::uppercase_char(d.ch) + std::string(text.substr(d.len));
}

std::string join_values(const std::vector<std::string>& values, std::string_view lang) {
  if (values.empty()) return {};
  if (values.size() == 1) return values.front();
  const std::string_view word = lang == "fr" ? "et" : lang == "es" ? "y" : lang == "pt" ? "e" : lang == "de" ? "und" : "and";
  std::string head;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (i) head += ", ";
    head += values[i];
  }
  return fmt::format("{} {} {}", head, word, values.back());
}

std::vector<FactRow> narrow_rows(std::string_view property, std::vector<FactRow> rows) {
  if (property == "population" && rows.size() > 1) {
    std::stable_sort(rows.begin(), rows.end(), [](const FactRow& a, const FactRow& b) { return a.as_of > b.as_of; });
    rows.resize(1);
  } else if (property == "time_zone") {
    auto utc = [](const FactRow& r) { return r.value.size() >= 3 && r.value.starts_with("UTC"); };
    if (std::any_of(rows.begin(), rows.end(), utc)) std::erase_if(rows, [&](const FactRow& r) { return !utc(r); });
  }
  return rows;
}

std::optional<std::string> place_names(FactsDb& db, const std::vector<FactRow>& rows, std::string_view lang) {
  std::vector<std::string> names;
  for (const auto& r : rows) {
    if (lang == "en") {
      if (!r.value_id) {
        names.push_back(r.value);
        continue;
      }
      const auto s = subject_by_id(db, *r.value_id);
      names.push_back(s ? english_label(*s) : r.value);
      continue;
    }
    if (!r.value_id) return std::nullopt;
    auto label = label_in(db, *r.value_id, lang);
    if (!label) return std::nullopt;
    names.push_back(std::move(*label));
  }
  return join_values(names, lang);
}

std::vector<std::string> currency_phrases(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) out.push_back(fmt::format("the {}", v));
  return out;
}

std::string group_digits(std::uint64_t n, std::string_view separator) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string population_words(std::uint64_t n, std::string_view lang) {
  const bool en = !(lang == "fr" || lang == "es" || lang == "pt" || lang == "de");
  if (n < 1'000'000) {
    std::uint64_t m = n;
    if (m >= 10'000) m = (m + 50) - (m + 50) % 100;
    if (lang == "fr") return fmt::format("environ {} habitants", group_digits(m, "\u00A0"));
    if (lang == "es") return fmt::format("unos {} habitantes", group_digits(m, "."));
    if (lang == "pt") return fmt::format("cerca de {} habitantes", group_digits(m, "."));
    if (lang == "de") return fmt::format("etwa {} Einwohner", group_digits(m, "."));
    return fmt::format("about {} people", group_digits(m, ","));
  }
  const double millions = static_cast<double>(n) / 1e6;
  const double billions = static_cast<double>(n) / 1e9;
  if (lang == "es" || lang == "pt") {
    const std::string x = millions >= 1000.0 ? group_digits(static_cast<std::uint64_t>(millions), ".") : decimal_text(millions, 1, true);
    if (lang == "es") return fmt::format("unos {} {} de habitantes", x, std::fabs(millions - 1.0) <= 0.05 ? "millón" : "millones");
    return fmt::format("cerca de {} {} de habitantes", x, millions < 2.0 ? "milhão" : "milhões");
  }
  if (n < 1'000'000'000) {
    const std::string x = decimal_text(millions, 1, !en);
    if (lang == "fr") return fmt::format("environ {} {} d'habitants", x, millions < 2.0 ? "million" : "millions");
    if (lang == "de") return fmt::format("etwa {} {} Einwohner", x, std::fabs(millions - 1.0) <= 0.05 ? "Million" : "Millionen");
    return fmt::format("about {} million people", x);
  }
  const std::string x = decimal_text(billions, 2, !en);
  if (lang == "fr") return fmt::format("environ {} milliards d'habitants", x);
  if (lang == "de") return fmt::format("etwa {} Milliarden Einwohner", x);
  return fmt::format("about {} billion people", x);
}

std::string fill_holder(std::string_view tmpl, std::string_view holders) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    const auto at = tmpl.find("{h}", i);
    if (at == std::string_view::npos) break;
    out.append(tmpl.substr(i, at - i));
    out.append(holders);
    i = at + 3;
  }
  out.append(tmpl.substr(i));
  return out;
}

std::vector<FactRow> verified_rows(FactsDb& db, std::string_view subject_id, std::string_view property) {
  auto rows = fact_rows(db, subject_id, property);
  if (is_office_property(property) && !all_verified(rows)) return {};
  return rows;
}

bool same_person(std::string_view a, std::string_view b) {
  const auto wa = split_pieces(norm_key(a), ' ');
  const auto wb = split_pieces(norm_key(b), ' ');
  const auto& S = wa.size() <= wb.size() ? wa : wb;
  const auto& G = wa.size() <= wb.size() ? wb : wa;
  if (S.empty() || G.empty()) return false;
  for (const auto& w : S)
    if (std::find(G.begin(), G.end(), w) == G.end()) return false;
  return S.back() == G.back();
}

bool same_head(FactsDb& db, std::string_view subject_id) {
  const auto S = fact_rows(db, subject_id, "head_of_state");
  const auto G = fact_rows(db, subject_id, "head_of_government");
  if (S.size() == 1 && G.size() == 1 && same_person(S[0].value, G[0].value)) return true;
  if (db.has_verified && all_verified(S) && all_verified(G) && !S.empty() && !G.empty()) return false;
  const auto SO = fact_rows(db, subject_id, "head_of_state_office");
  const auto GO = fact_rows(db, subject_id, "head_of_government_office");
  for (const auto& s : SO)
    for (const auto& g : GO)
      if (s.value_id && g.value_id && *s.value_id == *g.value_id) return true;
  return false;
}

std::string head_property(FactsDb& db, std::string_view subject_id) {
  const auto S = fact_rows(db, subject_id, "head_of_state");
  const auto G = fact_rows(db, subject_id, "head_of_government");
  if (S.empty()) return "head_of_government";
  if (G.empty()) return "head_of_state";
  if (S.size() == 1 && G.size() == 1 && same_person(S[0].value, G[0].value)) return "head_of_state";
  return greatest_since(G) > greatest_since(S) ? "head_of_government" : "head_of_state";
}

std::optional<std::string> office_title(FactsDb& db, const FactSubject& subject, std::string_view title_property) {
  if (title_property != "governor_office") {
    const auto SO = fact_rows(db, subject.id, "head_of_state_office");
    const auto GO = fact_rows(db, subject.id, "head_of_government_office");
    bool shared = false;
    for (const auto& s : SO)
      for (const auto& g : GO)
        if (s.value == g.value) shared = true;
    if (shared && !same_head(db, subject.id)) return std::nullopt;
  }
  const auto rows = fact_rows(db, subject.id, title_property);
  if (rows.size() != 1) return std::nullopt;
  const std::string& T = rows.front().value;
  const auto words = split_pieces(norm_key(T), ' ');
  const std::string own = norm_key(subject.name);
  bool named = false;
  for (std::size_t n = std::min<std::size_t>(6, words.size()); n >= 1 && !named; --n) {
    for (std::size_t start = 0; start + n <= words.size() && !named; ++start) {
      std::string phrase;
      for (std::size_t k = start; k < start + n; ++k) {
        if (k > start) phrase += ' ';
        phrase += words[k];
      }
      if (n == 1 && !db.known_words.empty() && db.known_words.contains(phrase)) continue;
      if (phrase == own) {
        named = true;
        break;
      }
      for (const auto& s : subjects_by_alias(db, phrase))
        if (s.id == subject.id) named = true;
    }
  }
  if (!named) return std::nullopt;
  const auto first = text::decode_char(T, 0).ch;
  const bool letter = (first < 0x80) ? ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')) : text::is_alphabetic(first);
  if (T.empty() || !letter) return std::nullopt;
  return capitalize_first(T);
}

std::optional<std::string> short_office_title(FactsDb& db, const FactSubject& subject, std::string_view title_property) {
  auto t = office_title(db, subject, title_property);
  if (!t) return std::nullopt;
  std::string_view v = *t;
  if (const auto at = v.find(" of "); at != std::string_view::npos) v = v.substr(0, at);
  v = text::trim_white_space(v);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace vireth::knowledge
