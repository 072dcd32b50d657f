#include "platform/uikit/TextMeasurer.h"

#include <algorithm>
#include <vector>

#include "platform/uikit/LayoutSolver.h"

namespace {

// Never destroyed: a view that ends at exit (a text field closing the keyboard) may still lay out
// its labels through it.
std::shared_ptr<TextMeasurer>& slot() {
  static auto* measurer = new std::shared_ptr<TextMeasurer>(std::make_shared<FixedAdvanceTextMeasurer>());
  return *measurer;
}

// Code points of one line as (is-space, count) runs are not needed: a line is a list of words
// separated by single spaces, measured in code points.
size_t codePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  lines.push_back(cur);
  return lines;
}

// Number of wrapped lines and the widest one, in characters, for a paragraph of `n` characters
// whose words have the given lengths, with at most `perLine` characters a line.
void wrapParagraph(const std::string& para, size_t perLine, size_t& lines, size_t& widest) {
  std::vector<size_t> words;
  size_t len = 0;
  bool inWord = false;
  for (size_t i = 0; i < para.size(); ++i) {
    unsigned char c = para[i];
    if ((c & 0xC0) == 0x80) continue;
    if (c == ' ') {
      if (inWord) words.push_back(len);
      len = 0;
      inWord = false;
    } else {
      ++len;
      inWord = true;
    }
  }
  if (inWord) words.push_back(len);
  if (words.empty()) {
    ++lines;
    return;
  }
  size_t cur = 0;
  bool open = false;
  for (size_t w : words) {
    if (open && cur + 1 + w <= perLine) {
      cur += 1 + w;
      continue;
    }
    if (open) {
      widest = std::max(widest, cur);
      ++lines;
    }
    // A word longer than a line is broken inside.
    while (w > perLine) {
      widest = std::max(widest, perLine);
      ++lines;
      w -= perLine;
    }
    cur = w;
    open = true;
  }
  widest = std::max(widest, cur);
  ++lines;
}

}  // namespace

TextMeasurer& TextMeasurer::current() { return *slot(); }

void TextMeasurer::setCurrent(std::shared_ptr<TextMeasurer> measurer) {
  slot() = measurer ? std::move(measurer) : std::make_shared<FixedAdvanceTextMeasurer>();
  LayoutSolver::inputsChanged();  // every intrinsic size may differ now
}

CGFloat FixedAdvanceTextMeasurer::advance(const UIFont& font) {
  return font.pointSize() * (font.isBold() ? 0.55 : 0.5);
}

FontMetrics FixedAdvanceTextMeasurer::metrics(const UIFont& font) {
  CGFloat s = font.pointSize();
  return {0.95 * s, -0.25 * s, 1.2 * s, 0.7 * s};
}

CGSize FixedAdvanceTextMeasurer::sizeOfText(const std::string& text, const UIFont& font, CGFloat maxWidth,
                                            int maxLines) {
  if (text.empty()) return CGSizeZero;
  CGFloat adv = advance(font);
  size_t lines = 0, widest = 0;
  for (const auto& para : splitLines(text)) {
    if (maxWidth > 0 && adv > 0) {
      size_t perLine = std::max<size_t>(1, static_cast<size_t>(maxWidth / adv + 1e-9));
      wrapParagraph(para, perLine, lines, widest);
    } else {
      widest = std::max(widest, codePoints(para));
      ++lines;
    }
  }
  if (maxLines > 0) lines = std::min(lines, static_cast<size_t>(maxLines));
  return {widest * adv, lines * metrics(font).lineHeight};
}
