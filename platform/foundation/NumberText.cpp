/*
 * Parses and prints numbers with std::from_chars and std::to_chars, which ignore the locale.
 * Parsing drops surrounding blanks and one leading '+', and accepts only when the number uses up
 * all the rest.
 */
#include "platform/foundation/NumberText.h"

#include <charconv>
#include <cmath>

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <class T>
std::optional<T> parse(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // " 42 " gives 42; "42x", "" and "+" give nullopt.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> parseInteger(std::string_view text) { return parse<int64_t>(text); }

std::optional<double> parseDouble(std::string_view text) { return parse<double>(text); }

std::string printDouble(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

std::string printDouble(double value, int fractionDigits) {
  char buffer[512];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits < 0 ? 0 : fractionDigits);
  return ec == std::errc() ? std::string(buffer, end) : printDouble(value);
}
