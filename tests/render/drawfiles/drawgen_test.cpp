// The Draw source converter, through the pictures it made for the tests and
// through the program itself for its complaints.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "draw_test_files.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "support/test_dir.h"
#include "support/tool_run.h"

namespace QB_FILE_NS {

// A picture that cannot be opened gives an empty vector, which the size check at the start of the
// next test catches.
std::vector<uint8_t> read_picture(const std::string& name) {
  std::ifstream in(std::string(QB_TEST_PICTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DrawGen, TheSamplePictureIsACleanDrawFileWithItsBoxesComputed) {
  std::vector<uint8_t> file = read_picture("sample");
  ASSERT_GT(file.size(), 40u);
  const uint32_t size = static_cast<uint32_t>(file.size());
  // drawcheck_file reads from a flex anchor, so a copy is made for it and freed afterwards. The
  // checks further down use the vector.
  FlexAnchor anchor;
  ASSERT_FALSE(flex_alloc(size, &anchor));
  std::memcpy(anchor.bytes(), file.data(), size);
  {
    ScriptedBoxes boxes;
    EXPECT_TRUE(drawcheck_file(&anchor, 0, size));
    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
  }
  flex_free(&anchor).ignore();
  // The creator's name takes 12 bytes at offset 12 and is padded with spaces.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[12]), 12), "Quillbase   ");

  std::vector<uint32_t> types;
  for (const DrawObject& o : objects_of(file.data(), size)) types.push_back(o.type);
  EXPECT_EQ(types, (std::vector<uint32_t>{0, 6, 1, 1, 12, 7, 5, 99}));
  DrawFontNames fonts;
  drawfile_read_font_table(file.data(), 40, size, &fonts);
  EXPECT_EQ(fonts[1], "Homerton.Medium");
  EXPECT_EQ(fonts[2], "Trinity.Medium");

  // The boxes are the program's own: computing them again changes nothing.
  const std::vector<uint8_t> made = file;
  // This writes the boxes into file itself and returns their union, so only the copy in made can
  // show that no byte changed.
  const DrawBox all = draw_compute_boxes(file.data(), size, 40, size);
  EXPECT_EQ(draw_get_box(&file[24]), all);
  EXPECT_EQ(file, made);
  // Index 6 is the sprite. A pixel is 512 units each way, so 8 by 4 pixels reach 4096 by 2048
  // units from the corner at (110 pt, 0).
  EXPECT_EQ(draw_get_box(&file[objects_of(file.data(), size)[6].offset + 8]),
            (DrawBox{110 * kPt, 0, 110 * kPt + 8 * 512, 4 * 512}));
}

TEST(DrawGen, MistakesInTheSourceAreNamedWithTheirLine) {
  TestDir dir("drawgen");
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"path fill #00ff00\n  move 0 0\n  wiggle 1 2\nend\n", ":3: unknown path element 'wiggle'"},
      {"text \"x\" at 1pt\n", ":1: expected y"},
      {"text \"x\" size 12kg\n", ":1: expected a length for the size, not '12kg'"},
      {"group \"g\"\n", ":1: a block lacks its 'end'"},  // reported after the last line
      {"tagged 1\n  text \"a\"\n  text \"b\"\nend\n", ":3: a tagged object holds one object"},
      {"text \"caf\xc3\xa9 \xe2\x82\xac\"\n", ":1: a text holds a character that Latin-1 lacks"},
      {"sprite s 2 1 at 0 0\nxyz\nend\n", ":2: a row is WIDTH pixels"},
      {"fonts\n  300 Big\nend\n", ":2: font numbers go from 1 to 255"},
      {"path outline 0xZZ\nend\n", ":1: expected a colour (#RRGGBB, none or 0xBBGGRR00) for outline"},
      {"path fill #12345\nend\n", ":1: expected fill"},  // not a colour: a comment
  };
  for (const Case& c : cases) {
    const std::string source = dir.path("bad.txt");
    // The unnamed stream is closed at the end of this statement, so the whole text is written
    // before the tool starts. Each case overwrites the same file.
    std::ofstream(source) << c.source;
    // The redirection brings complaints written to the error stream into run.out.
    const ToolRun run = run_tool(std::string(QB_DRAWGEN) + " " + dir.path("out") + " " + source + " 2>&1");
    EXPECT_EQ(run.status, 1) << c.source;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

}  // namespace
