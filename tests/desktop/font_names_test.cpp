// Font identifiers: fields, parts, comparisons, bold and italic words, and
// names composed again for another weight or family.
#include <gtest/gtest.h>

#include <string>

#include "desktop/core/font_names.h"
#include "desktop/core/render_hooks.h"

namespace QB_FILE_NS {

TEST(FontNames, FieldsAndPartsOfPlainNamesAndFontStrings) {
  // The rows set plain names against font strings, in which a backslash and a letter start each
  // field. A plain name counts as the F field, and a field that is not there is empty.
  struct Case {
    const char* identifier;
    char letter;
    const char* field;
  };
  const Case cases[] = {
      {"Trinity.Medium", 'F', "Trinity.Medium"},
      {"\\FTrinity.Medium\\ELatin1", 'F', "Trinity.Medium"},
      {"\\FTrinity.Medium\\ELatin1", 'E', "Latin1"},
      {"\\FTrinity.Medium", 'E', ""},
      {"Trinity.Medium\\fTrinité", 'f', "Trinité"},
      {"", 'F', ""},
  };
  for (const Case& c : cases) {
    const char* f = font_field(c.identifier, c.letter);
    // The field is a stretch of the identifier with no terminator of its own, so it must be cut to
    // its length; otherwise "\ELatin1" would follow the name.
    EXPECT_EQ(std::string(f, font_field_length(f)), c.field) << c.identifier << " " << c.letter;
  }
  // Parts are split at the dots and counted from 1, within the F field only.
  EXPECT_EQ(font_name_part("\\FTrinity.Bold.Italic\\ELatin1", 1), "Trinity");
  EXPECT_EQ(font_name_part("\\FTrinity.Bold.Italic\\ELatin1", 3), "Italic");
  EXPECT_EQ(font_name_part("Trinity.Medium", 3), "");
  // As with strcmp, 0 means equal, despite the name; case and the E field do not count.
  EXPECT_EQ(font_names_equal("trinity.medium", "\\FTrinity.Medium\\ELatin1"), 0);
  EXPECT_NE(font_names_equal("Trinity.Medium", "Trinity.Medium.Italic"), 0);
  // Only the first part is compared, so Bold and Medium of one family match.
  EXPECT_EQ(font_families_equal("Trinity.Bold", "\\Ftrinity.Medium"), 0);
  EXPECT_NE(font_families_equal("Trinity.Bold", "Homerton.Bold"), 0);
}

TEST(FontNames, BoldAndItalicComeFromTheWeightAndStyleWords) {
  struct Case {
    const char* name;
    bool bold, italic;
  };
  const Case cases[] = {
      {"Trinity.Bold.Italic", true, true},
      {"Trinity.Medium", false, false},  // no third part
      {"Homerton.Oblique", false, false},  // the second part is the weight
      {"\\FCorpus.demibold.slant\\ELatin1", true, true},
      {"Homerton.Medium.Oblique", false, true},
      {"Homerton.Bolder.Italics", false, false},  // whole words only
  };
  for (const Case& c : cases) {
    bool bold = false, italic = false;
    font_style_flags(c.name, &bold, &italic);
    EXPECT_EQ(bold, c.bold) << c.name;
    EXPECT_EQ(italic, c.italic) << c.name;
  }
}

TEST(FontNames, ResolvingAndCombiningComposeTheStyleWordsAgain) {
  // Without the rendering layer the desktop composes plain words.
  const RenderHooks installed = render();
  // The hooks are shared by the whole program, so the installed ones are put back at the end.
  set_render_hooks(RenderHooks{});
  bool bold = true, italic = false;
  // The flags are the style wanted: bold turns Medium into Bold, and the field markers are gone
  // from the result.
  EXPECT_EQ(font_resolve("\\FTrinity.Medium\\ELatin1", &bold, &italic), "Trinity.Bold");
  EXPECT_TRUE(bold);
  EXPECT_FALSE(italic);
  bold = false;
  italic = true;
  // The family comes from the second name, but the style from the flags: not bold gives Medium
  // although the first name says Bold, and italic adds a third part.
  EXPECT_EQ(font_combine("Trinity.Bold", "Homerton.Medium", &bold, &italic), "Homerton.Medium.Italic");
  EXPECT_FALSE(bold);
  EXPECT_TRUE(italic);
  set_render_hooks(installed);
}

}  // namespace
