/*
 * Drives the Draw file checker over files built word by word in memory and compares the exact
 * messages it shows with the expected ones. Strings and path elements are joined into objects,
 * objects into a file, and the file is written out as little-endian bytes. The same bytes then go
 * through the check that shows messages and through the quiet gate, so a table case pins both what
 * is reported and whether the file is let through. Further tests cover a file made by the drawing
 * code, the meaning of the return values, and very deep nesting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "draw_test_files.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace QB_FILE_NS {

using Words = std::vector<uint32_t>;

// An object: its type, its size (by default the words' size) and its words
// after the size.
Words obj(uint32_t type, Words body, int64_t size = -1) {
  // A negative size means "work it out": two header words plus the body, so a body of three words
  // gives 8 + 12 = 20. A size of 0 or more is written as given and leaves the words alone, which
  // lets a case state a false size: obj(1, {}, 3) claims 3 bytes but still writes 8.
  Words w{type, static_cast<uint32_t>(size >= 0 ? size : 8 + 4 * static_cast<int64_t>(body.size()))};
  w.insert(w.end(), body.begin(), body.end());
  return w;
}

// The words of a NUL-terminated string padded to a whole word.
Words str(const std::string& s, bool nul = true) {
  // With the NUL, "Hi" becomes H, i and two zeros, one word in all. Without it the filler is x,
  // not zero, so padding can't end the string by accident; "abcd" fills its word and gets no
  // filler.
  std::string bytes = s;
  if (nul) bytes.push_back('\0');
  while (bytes.size() % 4) bytes.push_back(nul ? '\0' : 'x');
  Words w(bytes.size() / 4);
  // The copy uses the host's byte order while draw_file writes words little-endian, so the
  // characters come out in order on a little-endian host.
  std::memcpy(w.data(), bytes.data(), bytes.size());
  return w;
}

Words cat(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The low corner comes first, so objects that use this box cause no message about its order.
const Words kBox{0, 0, 100, 100};

// The string starts 8 + 16 + 28 = 52 bytes into the object and the style word 32 bytes in. For the
// first object of a file, at 0x28, that puts them at 0x5C and 0x48, the locations expected in the
// cases below.
Words text(uint32_t style, const std::string& s) {
  return obj(1, cat({kBox, {0, 0xFFFFFF00, style, 6400, 6400, 0, 0}, str(s)}));
}
// The elements start 8 + 16 + 16 = 40 bytes into the object, at 0x50 when it is first in the file.
// With style 0x80 the caller must put the dash pattern (start, count, lengths) ahead of the
// elements.
Words path(Words elements, uint32_t style = 0) {
  return obj(2, cat({kBox, {draw::kNoColour, 0, 0, style}, elements}));
}

// The header is 3 + 3 + 4 words, 40 bytes, so the first object lies at 0x28. Object sizes are not
// looked at here: the objects are laid end to end by the words they really hold, whatever size
// they state.
std::vector<uint8_t> draw_file(std::initializer_list<Words> objects, uint32_t version = 201) {
  Words w = cat({{draw::kMagic, version, 0}, str("Test        ", false), {0, 0, 0, 0}});
  for (const Words& o : objects) w.insert(w.end(), o.begin(), o.end());
  std::vector<uint8_t> bytes(4 * w.size());
  for (size_t i = 0; i < w.size(); ++i) put_le32(&bytes[4 * i], w[i]);
  return bytes;
}

// A fresh recorder for each call keeps the messages of one case out of the next.
std::vector<std::string> check(const std::vector<uint8_t>& file) {
  ScriptedBoxes boxes;
  drawcheck_block(file.data(), static_cast<uint32_t>(file.size()));
  return boxes.shown;
}

// The recorder is there to prove silence: a message from the gate fails the test, but the verdict
// is still returned and compared.
bool gate(const std::vector<uint8_t>& file) {
  ScriptedBoxes boxes;
  const bool passes = drawcheck_gate(file.data(), static_cast<uint32_t>(file.size()));
  EXPECT_TRUE(boxes.shown.empty()) << "the gate is quiet";
  return passes;
}

// A move or a line takes three words and the end one, so after a leading kMove the next element is
// at 0x50 + 12 = 0x5C, and after kMove and kLine at 0x68.
const Words kMove{2, 0, 0}, kLine{8, 100, 100}, kEnd{0};

TEST(DrawCheck, AFileOfEveryKindBuiltByCodePassesSilentlyOncePrepared) {
  TestBuffer b;
  build_every_kind(b);
  ScriptedBoxes boxes;
  // Built boxes are placeholders: inverted until the box pass.
  EXPECT_FALSE(drawcheck_file(&b->data, 0, b->used));
  EXPECT_FALSE(boxes.shown.empty());
  EXPECT_NE(boxes.shown[0].find("Bounding box coordinates are in the wrong order"), std::string::npos);
  // Forgets the messages about the placeholder boxes, so that the comparison further down covers
  // the prepared file alone.
  boxes.shown.clear();

  DrawBox box;
  ASSERT_TRUE(draw_prepare_picture(b.data(), b->used, &box));
  EXPECT_TRUE(drawcheck_file(&b->data, 0, b->used));
  // The two results have opposite senses: drawcheck_file gives true when nothing was reported,
  // drawcheck_block gives true when something was.
  EXPECT_FALSE(drawcheck_block(b.data(), b->used));
  EXPECT_EQ(boxes.shown, std::vector<std::string>{});
  EXPECT_LT(box.x0, box.x1);
  EXPECT_LT(box.y0, box.y1);
}

TEST(DrawCheck, ProblemsAreShownWithTheirLocationsAndFatalOnesCloseTheGate) {
  // 0x28 is 40, the end of the header and so the place of the first object.
  const std::string at28 = " at location 16_28";
  // Locations are hexadecimal file offsets and can be added up from the helpers' layouts. In
  // "object past the end of the file" the text "Hi" takes 52 + 4 = 56 bytes, so the next object is
  // at 0x28 + 0x38 = 0x60. In "box in the wrong order" an 8-byte object comes first, so the text
  // is at 0x30 and its box at 0x38. For a bad character the location is the start of the string,
  // not the character: the three font names give 0x31, 0x35 and 0x39, just after their number
  // bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    // Compared whole, so order and count matter. Where a faulty object is followed by obj(1, {},
    // 3) and no message about that object is listed, the case also proves that the check stopped
    // early.
    std::vector<std::string> shown;
    // True also for files that draw messages, as long as none is fatal. A bad style word passes
    // the gate; a size that can't be followed does not.
    bool gate;
  } cases[] = {
      {"header only", draw_file({}), {}, true},
      {"short header", [] { auto f = draw_file({}); f.resize(36); return f; }(),
       {"This is not a Draw file"}, false},
      {"not Draw", [] { auto f = draw_file({}); f[3] = 'x'; return f; }(), {"This is not a Draw file"}, false},
      {"version 202 checks no object", draw_file({obj(1, {}, 3)}, 202), {"File version number is too high"}, false},
      {"style word", draw_file({text(0x10001, "Hi")}), {"Bad text style word at location 16_48"}, true},
      {"move and end only", draw_file({path(cat({kMove, kEnd}))}),
       {"Path does not contain any line or curve elements" + at28}, true},
      {"spare word after the end ends the check", draw_file({path(cat({kMove, kLine, kEnd, {0}})), obj(1, {}, 3)}),
       {"There is extra data present at the end of a path object" + at28}, false},
      {"text column at the top", draw_file({obj(10, {})}), {"Object size is too large" + at28}, false},
      {"text column of no size", draw_file({obj(10, {}, 0)}), {"Object size is too small" + at28}, false},
      {"unknown type of 8 bytes", draw_file({obj(99, {})}), {}, true},
      {"unknown type of 4 bytes", draw_file({obj(99, {0}, 4)}), {"Object size is too small" + at28}, false},
      {"text of 50 bytes", draw_file({obj(1, cat({kBox, Words(7), {0}}), 50), obj(1, {}, 3)}),
       {"Object size is too small" + at28, "Object size is not a multiple of 4" + at28}, false},
      {"object past the end of the file", draw_file({text(0, "Hi"), obj(99, {0, 0}, 400)}),
       {"Object sizes are inconsistent with file size at location 16_60"}, false},
      {"header past the end of the file", [] { auto f = draw_file({}); f.resize(44, 1); return f; }(),
       {"Object sizes are inconsistent with file size" + at28}, false},
      {"string without its NUL", draw_file({obj(1, cat({kBox, {0, 0, 0, 6400, 6400, 0, 0}, str("abcd", false)}))}),
       {"Object data is larger than specified size" + at28}, false},
      {"bad character", draw_file({text(0, "a\tb")}), {"Bad character in string at location 16_5C"}, true},
      {"box in the wrong order", draw_file({obj(99, {}), obj(1, cat({{5, 0, 4, 100}, {0, 0, 0, 6400, 6400, 0, 0}, str("")}))}),
       {"Bounding box coordinates are in the wrong order at location 16_38"}, true},
      {"internal path tags", draw_file({path(cat({kMove, {3, 0, 0}, {7, 1, 1}, kLine, {4}, kEnd}))}),
       {"Path contains an invalid tag at location 16_5C"}, true},
      {"path tag 1", draw_file({path(cat({kMove, {1, 0}, kLine, kEnd}))}),
       {"Path contains an invalid tag at location 16_5C"}, false},
      {"path not starting with a move", draw_file({path(cat({kLine, kLine, kEnd}))}),
       {"Path must start with a move at location 16_50"}, true},
      {"path without an end", draw_file({path(cat({kMove, kLine}))}),
       {"Object data is larger than specified size at location 16_68"}, false},
      {"element past the path", draw_file({path(cat({kMove, {8, 1}}))}),
       {"Object data is larger than specified size at location 16_5C"}, false},
      {"dash pattern past the path", draw_file({path(cat({{0, 1000}, kMove, kLine, kEnd}), 0x80)}),
       {"Object data is larger than specified size" + at28}, false},
      {"dashed path", draw_file({path(cat({{0, 2, 64, 64}, kMove, kLine, kEnd}), 0x80)}), {}, true},
      {"two font tables, one after text",
       draw_file({obj(0, str("\1A")), text(1, "x"), obj(0, str("\1B"))}),
       {"There is more than one font table at location 16_6C", "The font table appears after text object(s) at location 16_6C"},
       true},
      {"three font names, all checked", draw_file({obj(0, str(std::string("\1A\x7f\0\2B\x01\0\3C\x02", 11)))}),
       {"Bad character in string at location 16_31", "Bad character in string at location 16_35",
        "Bad character in string at location 16_39"},
       true},
      {"font name past the table", draw_file({obj(0, str("\1ABC", false))}),
       {"Object data is larger than specified size at location 16_30"}, false},
      {"sprite larger than its object", draw_file({obj(5, cat({kBox, {48}, Words(8)}))}),
       {"The sprite definition size is inconsistent with the object size" + at28}, false},
      {"sprite object with no sprite", draw_file({obj(5, kBox)}),
       {"The sprite definition size is inconsistent with the object size" + at28}, false},
      {"transformed sprite larger than its object", draw_file({obj(13, cat({kBox, Words(6), {12}, Words(1)}))}),
       {"The sprite definition size is inconsistent with the object size" + at28}, false},
      {"group member past the group", draw_file({obj(6, cat({kBox, str("           "), obj(99, {0, 0}, 40)}))}),
       {"Object data is larger than specified size at location 16_4C"}, false},
      {"tagged object past its end", draw_file({obj(7, cat({kBox, {1}, obj(99, {0}, 24)}))}),
       {"Object data is larger than specified size at location 16_44"}, false},
      {"tagged object with tag data", draw_file({obj(7, cat({kBox, {1}, text(0, "in"), {9, 9}}))}), {}, true},
      {"tagged object's text checked", draw_file({obj(7, cat({kBox, {1}, text(0x100, "in")}))}),
       {"Bad text style word at location 16_64"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.file), c.shown) << c.what;
    // The gate gets the very bytes the check had, so the two can't drift apart in what they count
    // as fatal.
    EXPECT_EQ(gate(c.file), c.gate) << c.what;
  }
}

TEST(DrawCheck, ResultsTellWhetherAnythingWasReported) {
  ScriptedBoxes boxes;
  FlexAnchor clean;
  const std::vector<uint8_t> bytes = draw_file({obj(99, {})});
  // Eight zero bytes go in front of the file, so that a start offset other than 0 can be tried on
  // the same block.
  ASSERT_FALSE(flex_alloc(static_cast<long>(bytes.size()) + 8, &clean));
  std::memset(clean.bytes(), 0, 8);
  std::memcpy(clean.bytes() + 8, bytes.data(), bytes.size());
  // The last argument is the offset where the data ends within the block, not its length, hence
  // the 8 added to it.
  EXPECT_TRUE(drawcheck_file(&clean, 8, 8 + static_cast<uint32_t>(bytes.size())));
  EXPECT_FALSE(drawcheck_file(&clean, 0, 8 + static_cast<uint32_t>(bytes.size())));  // not a Draw file there
  EXPECT_EQ(boxes.shown, std::vector<std::string>{"This is not a Draw file"});
  flex_free(&clean).ignore();

  // A path with no line or curve draws a message but passes the gate, so it tells "something was
  // reported" apart from "the file is refused".
  const std::vector<uint8_t> warned = draw_file({path(cat({kMove, kEnd}))});
  EXPECT_TRUE(drawcheck_block(warned.data(), static_cast<uint32_t>(warned.size())));
  EXPECT_EQ(drawcheck_walk(warned.data(), static_cast<uint32_t>(warned.size()), nullptr, false), kDrawCheckWarning);
}

TEST(DrawCheck, NestingAsDeepAsTheDataAllowsIsWalkedWithoutRecursion) {
  // 100,000 groups, each the only member of the one around it.
  const uint32_t depth = 100000;
  std::vector<uint8_t> file = draw_file({});
  // A group takes 36 bytes before its members: 8 of type and size, 16 of box and 12 of name. The
  // innermost member adds 8, so the outermost group spans 3,600,008 bytes.
  const uint32_t total = 36 * depth + 8;
  for (uint32_t i = 0; i < depth; ++i) {
    uint8_t g[36] = {};
    put_le32(g, 6);
    // Each group is 36 bytes shorter than the one around it, so they all end on the same byte. The
    // last one, with i = 99,999, has size 44: its own 36 and the 8-byte member.
    put_le32(g + 4, total - 36 * i);
    std::memset(g + 24, ' ', 12);
    file.insert(file.end(), g, g + 36);
  }
  const uint8_t member[8] = {99, 0, 0, 0, 8, 0, 0, 0};
  file.insert(file.end(), member, member + 8);
  EXPECT_EQ(check(file), std::vector<std::string>{});
}

}  // namespace
