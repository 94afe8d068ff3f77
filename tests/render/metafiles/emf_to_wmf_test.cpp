// Enhanced metafiles written as Windows and placeable Windows metafiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "platform/metafile.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/metafile_header.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// The filled rectangle leaves out its right and bottom edges and the line ends at (189, 109), so
// the picture's bounds come out as 10, 20, 189, 109. FileKinds expects exactly that box, so a
// shape drawn outside it here breaks that test.
Bytes small_picture() {
  MetafileRecorder recorder("x");
  recorder.fill_rect({10, 20, 190, 110}, 0x00C0FF);
  recorder.draw_line(10, 20, 189, 109, 0x000000);
  DevicePath tri;
  tri.move_to(50, 30);
  tri.curve_to(80, 30, 90, 60, 60, 90);
  tri.line_to(30, 60);
  tri.close();
  recorder.fill_path(tri, true, 0xFF0000);
  PathPen pen;
  pen.width = 2;
  recorder.stroke_path(tri, pen, 0x004000);
  recorder.set_pixel(100, 100, 0x0000FF);
  // The clip ends at x = 100 and the text starts at x = 120, yet the converted file must still
  // hold a text record: clipped drawing is written out, not dropped.
  const PixelRect clip{0, 0, 100, 100};
  recorder.set_clip(&clip);
  recorder.set_text_colour(0x000080);
  recorder.draw_text(120, 60, "WMF", 3);
  recorder.set_clip(nullptr);
  const uint32_t pixels[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF000000};
  recorder.draw_image_scaled({150, 30, 170, 50}, 2, 2, pixels, 2);
  return recorder.finish();
}

// Function codes of a Windows metafile's records, in order.
std::vector<uint16_t> functions(const Bytes& w, size_t start) {
  std::vector<uint16_t> f;
  // The walk begins after the 18-byte header and needs six bytes for each record, four for its
  // size and two for its function.
  for (size_t at = start + 18; at + 6 <= w.size();) {
    const uint32_t words = get_le32(w.data() + at);
    f.push_back(get_le16(w.data() + at + 4));
    // Sizes count 16-bit words and include the size and function fields, so 3 is the least. A size
    // of 0 would otherwise keep the walk on the same record for ever.
    if (words < 3) break;
    at += size_t(words) * 2;
  }
  return f;
}

TEST(EmfToWmf, WritesAWholeWindowsMetafile) {
  const Bytes emf = small_picture();
  Bytes wmf;
  ASSERT_TRUE(emf_to_wmf(emf.data(), uint32_t(emf.size()), &wmf).ok());
  ASSERT_TRUE(wmf_check(wmf.data(), uint32_t(wmf.size())).ok());
  EXPECT_EQ(get_le16(wmf.data() + 2), 9);
  EXPECT_EQ(get_le16(wmf.data() + 4), 0x0300);
  // The header gives the length of the whole file in 16-bit words, hence the doubling.
  EXPECT_EQ(get_le32(wmf.data() + 6) * 2, wmf.size());
  const std::vector<uint16_t> f = functions(wmf, 0);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back(), 0);
  // The window is the picture's bounds; the drawing records are all there.
  EXPECT_EQ(f[0], 0x020B);
  EXPECT_EQ(f[1], 0x020C);
  // Each code may stand anywhere in the list: neither the order nor the number of these records is
  // checked, only that none is missing.
  for (uint16_t needed : {0x041B, 0x0213, 0x0538, 0x0325, 0x041F, 0x0416, 0x0A32, 0x0F43})
    EXPECT_NE(std::find(f.begin(), f.end(), needed), f.end()) << std::hex << needed;
}

TEST(EmfToWmf, FileKinds) {
  const Bytes emf = small_picture();
  Bytes out;
  ASSERT_TRUE(metafile_file_from_emf(kMetafileEnhanced, emf, &out).ok());
  EXPECT_EQ(out, emf);  // enhanced bytes stay byte-identical
  ASSERT_TRUE(metafile_file_from_emf(kMetafilePlaceable, emf, &out).ok());
  EXPECT_EQ(get_le32(out.data()), kPlaceableKey);
  EXPECT_EQ(get_le16(out.data() + 14), 90);
  EXPECT_EQ(get_le16(out.data() + 20), 0);  // checksum
  // Right and bottom are inclusive here, so the rectangle's 190 and 110 appear as 189 and 109.
  const int16_t box[4] = {10, 20, 189, 109};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(int16_t(get_le16(out.data() + 6 + 2 * i)), box[i]) << i;
  EXPECT_TRUE(wmf_check(out.data(), uint32_t(out.size())).ok());
  std::ofstream(std::string(QB_PICTURES_OUT) + "/picture.wmf", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  std::ofstream(std::string(QB_PICTURES_OUT) + "/picture.emf", std::ios::binary)
      .write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
  Bytes plain;
  ASSERT_TRUE(metafile_file_from_emf(kMetafileWindows, emf, &plain).ok());
  EXPECT_EQ(plain.size() + 22, out.size());

  EXPECT_STREQ(metafile_file_from_emf(kMetafileWindows, {}, &out).token(), "ErMfEmpty");
  // The first 100 bytes stop long before the end record. That counts as damage and has its own
  // token, apart from the one for no bytes at all.
  const Bytes cut(emf.begin(), emf.begin() + 100);
  EXPECT_STREQ(metafile_file_from_emf(kMetafileWindows, cut, &out).token(), "BadEmf");
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A dashed pen with round caps and bevel joins goes into the Windows
// metafile as a dashed pen with the same caps and joins.
TEST(EmfToWmf, ExtendedPensKeepDashesCapsAndJoins) {
  MetafileRecorder recorder("Quillbase");
  DevicePath zigzag;
  zigzag.move_to(10, 10);
  zigzag.line_to(30, 40);
  zigzag.line_to(50, 10);
  PathPen pen;
  pen.width = 3;
  pen.cap = PathPen::kCapRound;
  pen.join = PathPen::kJoinBevel;
  // The pen takes the dash lengths by pointer with a separate count, so the array has to live
  // until stroke_path has run.
  static const double kDashes[] = {6, 3};
  pen.dashes = kDashes;
  pen.dash_count = 2;
  recorder.stroke_path(zigzag, pen, 0x008000);
  const Bytes emf = recorder.finish();
  Bytes wmf;
  ASSERT_TRUE(emf_to_wmf(emf.data(), uint32_t(emf.size()), &wmf).ok());
  bool found = false;
  for (size_t at = 18; at + 6 <= wmf.size();) {
    const uint32_t words = get_le32(wmf.data() + at);
    // The function is compared first, so the end record, which has no operands, is never read past
    // its six bytes. The style word must match as a whole: the right dashes with another join do
    // not count.
    if (get_le16(wmf.data() + at + 4) == 0x02FA && get_le16(wmf.data() + at + 6) == 0x1001) {
      found = true;
      EXPECT_EQ(get_le16(wmf.data() + at + 8), 3);  // the width
    }
    if (words < 3) break;
    at += size_t(words) * 2;
  }
  // The width is checked only inside a match, so without this flag a file with no such pen would
  // pass.
  EXPECT_TRUE(found);
}

}  // namespace
