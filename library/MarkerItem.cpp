#include "library/MarkerItem.h"

namespace {

// Line breaks a markers text must never carry inside a name: LF, CR, VT, FF, and the UTF-8
// spellings of NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029).
size_t lineBreakLength(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    unsigned char d = static_cast<unsigned char>(s[i + 2]);
    if (d == 0xA8 || d == 0xA9) return 3;
  }
  return 0;
}

}  // namespace

void MarkerItem::setName(const std::optional<std::string>& name) {
  if (!name) {
    name_.reset();
    return;
  }
  std::string clean;
  clean.reserve(name->size());
  for (size_t i = 0; i < name->size();) {
    if ((*name)[i] == ':') {
      ++i;
      continue;
    }
    if (size_t n = lineBreakLength(*name, i)) {
      i += n;
      continue;
    }
    clean.push_back((*name)[i++]);
  }
  name_ = std::move(clean);
}
