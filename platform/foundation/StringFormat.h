#pragma once
// Text formatting with "%@" placeholders, as used by log lines and "...Format" string-table entries.
// Arguments are substituted as text, never interpreted as a printf format: a "%" inside an
// argument stays a "%". "%%" in the format yields "%". Missing arguments leave "%@" empty.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

std::string formatWithArguments(std::string_view format, const std::vector<std::string>& arguments);

// Locale-independent text of a value: strings as they are, integers in decimal, reals in the
// shortest form that reads back the same, bools as "1"/"0".
inline std::string describeArgument(const std::string& s) { return s; }
inline std::string describeArgument(std::string_view s) { return std::string(s); }
inline std::string describeArgument(const char* s) { return s ? std::string(s) : std::string("(null)"); }
std::string describeArgument(double value);
inline std::string describeArgument(bool value) { return value ? "1" : "0"; }
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
std::string describeArgument(T value) {
  return std::to_string(value);
}

template <class... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
  return formatWithArguments(format, std::vector<std::string>{describeArgument(args)...});
}
