// The office-holder question test (see office_holders.h).
#include <algorithm>

#include "text/fold/match_fold.h"
#include "assistant_text/holders/office_holders.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::holders {
namespace {

constexpr std::string_view kHqNotCurrentWords[] = {
    "was", "were", "first", "former", "previous", "ex", "before", "until", "used to", "founder", "founded",
    "history", "vice", "deputy", "wife", "husband", "son", "daughter", "first lady", "born", "died", "death",
    "next", "future", "will be", "election", "elections", "ago", "past", "candidate", "candidates", "running for",
    "assistant", "spokesman", "spokesperson"
};
constexpr std::string_view kHqFillerOpeners[] = {
    "vireth", "hey", "ok", "okay", "please", "tell me", "do you know", "can you tell me", "could you tell me",
    "i want to know", "quick question", "so", "um", "uh", "and"
};
constexpr std::string_view kHqWhoOpeners[] = {
    " who ", " whos ", " who's ", " which ", " name of ", " what is the name of ", " whats the name of ",
    " what's the name of ", " current ", " who is ", " who are "
};
constexpr std::string_view kHqOtherOpeners[] = {
    " how ", " is ", " what ", " why ", " when "
};
constexpr std::string_view kHqTitleWords[] = {
    "won", "win", "wins", "winner", "winners", "champion", "champions", "title holder", "title holders", "holds",
    "holder", "reigning", "who got", "who took", "lifted"
};
constexpr std::string_view kHqLeaderWords[] = {
    "leader", "ruler", "in charge", "runs", "rules", "governs", "leads", "in power", "head", "boss",
    "supreme leader"
};
constexpr std::string_view kHqCompanyWords[] = {
    "ceo", "chief executive", "boss", "managing director", "md", "head", "runs", "in charge", "leads", "chief exec"
};
constexpr std::string_view kHqPresidentGroup[] = {
    "president", "presidency"
};
constexpr std::string_view kHqPremierGroup[] = {
    "prime minister", "pm", "premier", "chancellor", "taoiseach"
};
constexpr std::string_view kHqMonarchGroup[] = {
    "king", "queen", "monarch", "emperor", "emir", "sultan", "grand duke", "royal family", "crown"
};
constexpr std::string_view kHqHeadOfState[] = {"head of state"};
constexpr std::string_view kHqHeadOfGovernment[] = {"head of government"};
constexpr std::size_t kHqMaxWords = 30;

std::string strip_fillers(std::string s) {
  while (true) {
    const std::string before = s;
    for (std::string_view filler : kHqFillerOpeners) {
      const std::string opener = " " + std::string(filler) + " ";
      if (s.starts_with(opener)) s = " " + s.substr(opener.size());
    }
    if (s == before) return s;
  }
}

bool has_who_shape(std::string_view s) {
  if (shape::starts_with_any(s, kHqWhoOpeners)) return true;
  if (shape::split_words(s).size() >= 7 || shape::starts_with_any(s, kHqOtherOpeners)) return false;
  return true;
}

bool alphabetic_word(std::string_view word) {
  for (std::size_t at = 0; at < word.size();) {
    const auto d = decode_char(word, at);
    if (!is_alphabetic(d.ch)) return false;
    at += d.len;
  }
  return !word.empty();
}

std::optional<HolderReply> holder_name_scan(std::span<const HolderRow> rows, std::string_view q, bool surnames,
                                            std::string_view today) {
  for (const HolderRow& row : rows) {
    const std::string holder = fold::fold_for_match(row.holder);
    const auto words = shape::split_words(holder);
    if (words.empty()) continue;
    const bool full = words.size() >= 2 && q.find(holder) != std::string_view::npos;
    const std::string_view surname = words.back();
    const bool by_surname =
        surnames && surname.size() > 4 && alphabetic_word(surname) && fold::mentions_word(q, surname);
    if (!full && !by_surname) continue;
    const RowRefs one = {row};
    return HolderReply{HolderReplyKind::Note, holder_note(holder_answer_text(one, std::nullopt, today).text), false};
  }
  return std::nullopt;
}

}  // namespace

std::optional<HolderReply> holder_question(std::span<const HolderRow> rows, std::string_view question,
                                           std::string_view today, const std::optional<std::string>& user_country) {
  const std::string q = fold::fold_for_match(question);
  if (shape::split_words(q).size() > kHqMaxWords) return std::nullopt;
  if (mentions_any(q, kHqNotCurrentWords)) return std::nullopt;
  if ((q.find(" minister of ") != std::string::npos || q.find(" minister for ") != std::string::npos) &&
      q.find(" prime minister ") == std::string::npos)
    return std::nullopt;
  const std::string s = strip_fillers(q);
  const bool who_shape = has_who_shape(s);

  if (mentions_any(q, kHqTitleWords)) {
    if (const auto title = find_place_row(rows, q, "title")) {
      const RowRefs named = rows_named(rows, *title);
      if (named.empty()) return std::nullopt;
      std::vector<std::string_view> years;
      std::size_t position = 0;
      while (const auto year = next_year_word(q, position)) years.push_back(*year);
      const HolderRow& first = named.front();
      if (!years.empty() && std::none_of(years.begin(), years.end(), [&](std::string_view y) {
            return first.since.find(y) != std::string::npos;
          }))
        return std::nullopt;
      return holder_reply({first}, std::nullopt, who_shape, today);
    }
  }

  if (const auto body = find_place_row(rows, q, "religion", "body")) {
    const RowRefs named = rows_named(rows, *body);
    if (named.empty()) return std::nullopt;
    const HolderRow& first = named.front();
    const std::string label = std::string(trim_white_space(fold::fold_for_match(first.label)));
    if (fold::mentions_word(q, label) || mentions_any(q, kHqLeaderWords) || first.kind == "religion") {
      const HolderAnswer answer = holder_answer_text({first}, std::nullopt, today);
      if (who_shape) return HolderReply{HolderReplyKind::Direct, answer.text, answer.stale};
      return HolderReply{HolderReplyKind::Note, holder_note(answer.text), false};
    }
  }

  const bool company_words = mentions_any(q, kHqCompanyWords);
  if (company_words)
    if (const auto company = find_place_row(rows, q, "company"))
      return holder_reply(rows_named(rows, *company), std::nullopt, who_shape, today);

  const bool president = mentions_any(q, kHqPresidentGroup);
  const bool premier = mentions_any(q, kHqPremierGroup);
  const bool monarch = mentions_any(q, kHqMonarchGroup);
  const bool head_of_state = mentions_any(q, kHqHeadOfState);
  const bool head_of_government = mentions_any(q, kHqHeadOfGovernment);
  const bool leader = mentions_any(q, kHqLeaderWords);
  if (!(president || premier || monarch || head_of_state || head_of_government || leader))
    return holder_name_scan(rows, q, company_words, today);

  std::optional<std::string> country = find_place_row(rows, q, "country");
  if (!country && who_shape && user_country && (president || premier || head_of_state || head_of_government))
    country = user_country;
  if (!country) return holder_name_scan(rows, q, true, today);

  const RowRefs all = rows_named(rows, *country);
  if (all.empty()) return std::nullopt;
  RowRefs picked;
  const auto by_role = [&](std::string_view excluded) {
    RowRefs out;
    for (const auto& row : all)
      if (row.get().role != excluded) out.push_back(row);
    return out;
  };
  if (head_of_state) picked = by_role("hog");
  else if (head_of_government) picked = by_role("hos");
  else if (president) picked = presidential_rows(all);
  else if (premier) picked = premier_rows(all);
  else if (monarch) picked = monarch_rows(all);
  else picked = all;
  std::optional<std::string> missing;
  if (picked.empty()) {
    picked = all;
    missing = president ? "president" : premier ? "prime minister" : "monarch";
  }
  return holder_reply(picked, missing, who_shape, today);
}

}  // namespace vireth::text::holders
