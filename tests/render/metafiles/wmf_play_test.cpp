// Windows metafiles played back: extents from the placeable header or the
// defaults, a round trip through the writer, transforms and merges of them.
#include <gtest/gtest.h>

#include <vector>

#include "host/base/bytes.h"
#include "platform/metafile.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/emf_transform.h"
#include "render/metafiles/metafile_header.h"
#include "render/metafiles/wmf_play.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

void add16(Bytes* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
// A Windows metafile: a red brush, no pen, a rectangle filling the window
// (0, 0)-(ext_x, ext_y), behind a placeable header when per_inch >= 0.
Bytes windows_picture(int16_t ext_x, int16_t ext_y, int per_inch, const int16_t box[4]) {
  Bytes w(18, 0);
  auto rec = [&](uint16_t f, std::vector<uint16_t> args) {
    const size_t at = w.size();
    w.resize(at + 4);
    put_le32(w.data() + at, uint32_t(3 + args.size()));
    add16(&w, f);
    for (uint16_t a : args) add16(&w, a);
  };
  rec(0x020B, {0, 0});
  rec(0x020C, {uint16_t(ext_y), uint16_t(ext_x)});
  rec(0x02FC, {0, 0x00FF, 0, 0});  // red brush
  rec(0x012D, {0});
  rec(0x02FA, {5, 0, 0, 0, 0});  // null pen
  rec(0x012D, {1});
  rec(0x041B, {uint16_t(ext_y), uint16_t(ext_x), 0, 0});
  rec(0, {});
  put_le16(w.data(), 1);
  put_le16(w.data() + 2, 9);
  put_le16(w.data() + 4, 0x300);
  put_le32(w.data() + 6, uint32_t(w.size() / 2));
  put_le16(w.data() + 10, 2);
  if (per_inch < 0) return w;
  Bytes p(22, 0);
  put_le32(p.data(), kPlaceableKey);
  for (int i = 0; i < 4; ++i) put_le16(p.data() + 6 + 2 * i, uint16_t(box[i]));
  put_le16(p.data() + 14, uint16_t(per_inch));
  p.insert(p.end(), w.begin(), w.end());
  return p;
}

TEST(WmfPlay, ExtentsComeFromThePlaceableHeaderOrTheDefaults) {
  struct Case {
    int per_inch;
    int16_t box[4];
    int32_t right, bottom;  // the enhanced picture's bounds (inclusive)
  };
  const Case cases[] = {
      {90, {0, 0, 180, 90}, 179, 89},    // 6000 x 3000 hundredths of a millimetre
      {-1, {0, 0, 0, 0}, 105, 105},      // 3000 x 3000: 106 pixels at 90 an inch
      {0, {0, 0, 180, 90}, 105, 105},    // 0 units per inch: the defaults
      {180, {0, 0, 180, 90}, 89, 44},
  };
  for (const Case& c : cases) {
    const Bytes w = windows_picture(180, 90, c.per_inch, c.box);
    ASSERT_TRUE(wmf_check(w.data(), uint32_t(w.size())).ok());
    Bytes emf;
    ASSERT_TRUE(wmf_to_emf(w.data(), uint32_t(w.size()), &emf).ok());
    int32_t bounds[4];
    ASSERT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
    EXPECT_EQ(bounds[0], 0);
    EXPECT_EQ(bounds[2], c.right) << c.per_inch;
    EXPECT_EQ(bounds[3], c.bottom) << c.per_inch;
  }
}

TEST(WmfPlay, OurWindowsMetafilesComeBackWithTheirBounds) {
  MetafileRecorder recorder("x");
  recorder.fill_rect({10, 20, 110, 70}, 0x00FF00);
  recorder.draw_line(10, 20, 109, 69, 0);
  const Bytes emf = recorder.finish();
  Bytes file, back;
  ASSERT_TRUE(metafile_file_from_emf(kMetafilePlaceable, emf, &file).ok());
  ASSERT_TRUE(wmf_to_emf(file.data(), uint32_t(file.size()), &back).ok());
  int32_t bounds[4];
  ASSERT_TRUE(emf_bounds(back.data(), uint32_t(back.size()), bounds).ok());
  // The placeable box starts at the picture's corner, 90 units an inch.
  EXPECT_EQ(bounds[0], 0);
  EXPECT_EQ(bounds[1], 0);
  EXPECT_EQ(bounds[2], 99);
  EXPECT_EQ(bounds[3], 49);

  // Transform and merge take Windows metafiles too.
  EmfPicture* out = nullptr;
  ASSERT_TRUE(emf_transform(file.data(), uint32_t(file.size()), 0, 2, 0, 0, 2, 0, 0, &out).ok());
  uint32_t size = 0;
  ASSERT_TRUE(emf_get_bits(out, &size, nullptr).ok());
  EXPECT_GT(size, 88u);
  emf_delete(out);
  ASSERT_TRUE(emf_merge(emf.data(), uint32_t(emf.size()), 1, file.data(), uint32_t(file.size()), 0, &out).ok());
  Bytes merged;
  ASSERT_TRUE(emf_get_bits(out, &size, nullptr).ok());
  merged.resize(size);
  ASSERT_TRUE(emf_get_bits(out, &size, merged.data()).ok());
  EXPECT_GT(merged.size(), emf.size() + back.size() - 120);
  emf_delete(out);
  Bytes cut(file.begin(), file.end() - 6);
  EXPECT_STREQ(wmf_to_emf(cut.data(), uint32_t(cut.size()), &back).token(), "BadEmf");
}

}  // namespace QB_FILE_NS
