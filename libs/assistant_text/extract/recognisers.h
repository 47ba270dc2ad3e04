// The recognisers of the screen item kinds: each takes a text (already passed through the
// look-alike clean-up) and gives its candidates in text order, untrimmed and with repeats; the
// item extraction trims them and removes duplicates. Also the number scan, the currency-code test,
// the code-token test and the table-row split that the recognisers share. Pure functions; safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireth::text::extract {

std::vector<std::string> find_phone_numbers(std::string_view text);
std::vector<std::string> find_email_addresses(std::string_view text);
std::vector<std::string> find_links(std::string_view text);
std::vector<std::string> find_dates(std::string_view text);
std::vector<std::string> find_amounts(std::string_view text);
std::vector<std::string> find_addresses(std::string_view text);
// Tables as cells joined with tabs and rows with line feeds.
std::vector<std::string> find_tables(std::string_view text);
std::vector<std::string> find_codes(std::string_view text);

// The byte length of the number at the start of the text (digits, thousands commas, decimals and
// a magnitude suffix such as "k" or "bn"); none when the text does not begin with a digit.
std::optional<std::size_t> scan_amount_number(std::string_view text);
// The word, without the non-letters and non-digits at its ends, is one of the currency codes.
bool is_currency_code(std::string_view word);
// One of the currency signs $ £ ¥ ₦ ₩ € ₵ ₹ ₽.
bool is_currency_sign(char32_t c);
// The code a word holds (a part of it), or none.
std::optional<std::string_view> code_token(std::string_view word);

enum class TableRowMode : std::uint8_t { tabs, pipes, blanks };
// The cells of a line in that mode, or none when the line does not qualify.
std::optional<std::vector<std::string_view>> split_table_row(TableRowMode mode, std::string_view line);

}  // namespace vireth::text::extract
