// Text measured through Pango is remembered: asking again, in any order, gives what a fresh
// layout of the same text gives, and each thing a size depends on (the text, each property of the
// font, the width, the line limit) tells one measurement from another.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>

#include "platform/render/TextLayout.h"

namespace {

struct Measured {
  const char* what;
  std::string text;
  UIFont font;
  CGFloat width;
  int lines;
};

CGSize freshSize(const Measured& m) {
  PangoLayout* layout = TextLayout::create(m.text, m.font, m.width, m.lines, NSLineBreakMode::ByWordWrapping);
  if (m.lines > 0 && m.width > 0) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  CGSize s = TextLayout::sizeOf(layout);
  g_object_unref(layout);
  return s;
}

}  // namespace

TEST(PangoTextMeasuring, RememberedSizesMatchFreshLayoutsAndTellEachInputApart) {
  const std::string sentence = "Interview with Anna, recorded on the porch at dawn";
  const Measured cases[] = {
      {"the base", sentence, UIFont::systemFontOfSize(17), 0, 0},
      {"another text", sentence + "!", UIFont::systemFontOfSize(17), 0, 0},
      {"another size", sentence, UIFont::systemFontOfSize(13), 0, 0},
      {"another weight", sentence, UIFont::systemFontOfSize(17, UIFontWeight::Bold), 0, 0},
      {"italic", sentence, UIFont::italicSystemFontOfSize(17), 0, 0},
      {"monospaced digits", "0:11 / 1:11", UIFont::monospacedDigitSystemFontOfSize(17, UIFontWeight::Regular), 0, 0},
      {"proportional digits", "0:11 / 1:11", UIFont::systemFontOfSize(17), 0, 0},
      {"another family", sentence, UIFont::fontWithName("Courier", 17), 0, 0},
      {"wrapped", sentence, UIFont::systemFontOfSize(17), 120, 0},
      {"wrapped narrower", sentence, UIFont::systemFontOfSize(17), 90, 0},
      {"two lines at most", sentence, UIFont::systemFontOfSize(17), 90, 2},
  };
  PangoTextMeasurer measurer;
  for (int pass = 0; pass < 2; ++pass)
    for (const Measured& m : cases) {
      SCOPED_TRACE(std::string(m.what) + (pass ? ", remembered" : ", first"));
      CGSize got = measurer.sizeOfText(m.text, m.font, m.width, m.lines);
      CGSize want = freshSize(m);
      EXPECT_DOUBLE_EQ(got.width, want.width);
      EXPECT_DOUBLE_EQ(got.height, want.height);
    }
  // The inputs really change the size, so a mix-up above could not go unseen.
  EXPECT_NE(freshSize(cases[0]).width, freshSize(cases[2]).width);
  EXPECT_NE(freshSize(cases[0]).width, freshSize(cases[3]).width);
  EXPECT_NE(freshSize(cases[8]).height, freshSize(cases[9]).height);
  EXPECT_NE(freshSize(cases[9]).height, freshSize(cases[10]).height);
  EXPECT_NE(freshSize(cases[0]).width, freshSize(cases[7]).width);
}
