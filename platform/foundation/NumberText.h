#pragma once
// Locale-independent numbers for files, keys and protocols: "." as decimal mark, no grouping,
// whatever LANG says. Parsing takes the whole text (surrounding blanks allowed) or fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

std::optional<int64_t> parseInteger(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

// Shortest text that reads back as the same double ("0.1", "1e+300", "nan", "inf").
std::string printDouble(double value);
// Fixed notation with exactly `fractionDigits` digits after the point ("2.50").
std::string printDouble(double value, int fractionDigits);
