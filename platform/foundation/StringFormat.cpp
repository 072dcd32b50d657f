/*
 * Substitutes each "%@" with the next argument in order and turns "%%" into "%". Every other byte
 * is copied as is, including a "%" that ends the format.
 */
#include "platform/foundation/StringFormat.h"

#include <charconv>

std::string formatWithArguments(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      // A missing argument still advances next. So with ["3"], the format "%@ of %@%%" gives "3 of
      // %".
      if (format[i + 1] == '@') {
        if (next < arguments.size()) out += arguments[next];
        ++next;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::string describeArgument(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}
