// Metafile headers: the placeable header written and read, the extents a
// Windows metafile plays at, the Draw box of an enhanced metafile, and the
// walk that refuses damaged records without reading outside the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "render/metafiles/metafile_header.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// Low byte first, as metafiles store numbers: 0x0214 goes in as 14 02.
void add16(Bytes* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void add32(Bytes* b, uint32_t v) {
  add16(b, uint16_t(v));
  add16(b, uint16_t(v >> 16));
}

// A Windows metafile: the 18-byte header, one record (a move), the end.
Bytes windows_metafile() {
  // The record sizes are in 16-bit words and add up to the file: 9 for the header, 5 for the move
  // and 3 for the end make 17 words, or 34 bytes.
  Bytes b;
  add16(&b, 1);
  add16(&b, 9);
  add16(&b, 0x300);
  add32(&b, 9 + 5 + 3);
  add16(&b, 0);
  // The size of the largest record, here the move's 5 words.
  add32(&b, 5);
  add16(&b, 0);
  add32(&b, 5);  // MoveTo: 5 words
  add16(&b, 0x214);
  add16(&b, 10);
  add16(&b, 20);
  add32(&b, 3);  // the end
  add16(&b, 0);
  return b;
}

// An enhanced metafile: the header with these bounds, the end record.
Bytes enhanced_metafile(int32_t l, int32_t t, int32_t r, int32_t b) {
  // The 88-byte header starts as zeros and only some fields are filled. The 20-byte end record
  // follows, so its type is at offset 88 and its size at 92, where the damage test writes.
  Bytes p(88, 0);
  put_le32(p.data(), 1);
  put_le32(p.data() + 4, 88);
  const int32_t box[4] = {l, t, r, b};
  for (int i = 0; i < 4; ++i) put_le32(p.data() + 8 + 4 * i, uint32_t(box[i]));
  put_le32(p.data() + 40, 0x464D4520);
  add32(&p, 14);
  add32(&p, 20);
  add32(&p, 0);
  add32(&p, 16);
  add32(&p, 20);
  // The total length can be filled in only once the end record is there: 88 + 20 = 108 bytes.
  put_le32(p.data() + 48, uint32_t(p.size()));
  return p;
}

TEST(MetafileHeader, ThePlaceableHeaderHasNinetyUnitsPerInchAndNoChecksum) {
  const int16_t box[4] = {0, 0, 180, 90};
  uint8_t h[kPlaceableHeaderSize];
  wmf_placeable_header(box, h);
  EXPECT_EQ(get_le32(h), 0x9AC6CDD7u);
  EXPECT_EQ(get_le16(h + 4), 0);
  EXPECT_EQ(get_le16(h + 10), 180);
  EXPECT_EQ(get_le16(h + 12), 90);
  EXPECT_EQ(get_le16(h + 14), 90);
  EXPECT_EQ(get_le32(h + 16), 0u);
  EXPECT_EQ(get_le16(h + 20), 0);
}

TEST(MetafileHeader, ExtentsFromThePlaceableHeaderOrTheDefaults) {
  const Bytes plain = windows_metafile();
  WmfExtents e = wmf_extents(plain.data(), uint32_t(plain.size()));
  EXPECT_EQ(e.x, 3000);
  EXPECT_EQ(e.y, 3000);
  EXPECT_EQ(e.skip, 0u);
  struct Case {
    int16_t box[4];
    uint16_t per_inch;
    int32_t x, y;
  } cases[] = {
      {{0, 0, 180, 90}, 90, 6000, 3000},
      {{10, 20, 100, 20}, 90, 3000, 0},
      {{0, 0, 180, 90}, 0, 3000, 3000},  // no units per inch: the defaults
      {{0, 0, 1440, 720}, 1440, 3000, 1500},
  };
  // An inch counts as 3000 units of extent: a box 180 wide at 90 per inch gives 180 * 3000 / 90 =
  // 6000. The box's size matters, not its corner, so 10 to 100 gives 3000. A flat box gives 0 and
  // not the default.
  for (const Case& c : cases) {
    Bytes placeable(kPlaceableHeaderSize);
    wmf_placeable_header(c.box, placeable.data());
    // The header writer puts in 90 units per inch, so the case's own value has to be written over
    // it.
    put_le16(placeable.data() + 14, c.per_inch);
    placeable.insert(placeable.end(), plain.begin(), plain.end());
    e = wmf_extents(placeable.data(), uint32_t(placeable.size()));
    EXPECT_EQ(e.x, c.x) << c.per_inch;
    EXPECT_EQ(e.y, c.y) << c.per_inch;
    // The header is skipped even when its units are 0 and the extents fall back to the defaults.
    EXPECT_EQ(e.skip, 22u);
    EXPECT_TRUE(wmf_check(placeable.data(), uint32_t(placeable.size())).ok());
  }
}

TEST(MetafileHeader, TheDrawBoxIsTheBoundsTimes512WithYUpwards) {
  const Bytes p = enhanced_metafile(1, 2, 30, 40);
  int32_t box[4];
  emf_draw_box(p.data(), uint32_t(p.size()), box);
  // Turning y over changes its sign, so top and bottom also trade places: bottom 40 becomes -20480
  // in the second slot and top 2 becomes -1024 in the fourth.
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{512, -40 * 512, 30 * 512, -2 * 512}));
  // The bounds end at byte 24 and are still present in these 40 bytes, but the header is
  // incomplete, so the box is zeroed.
  emf_draw_box(p.data(), 40, box);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 0, 0}));
  // The products do not fit 32 bits and must stop at the limits. Wrapped round, INT32_MIN * 512
  // would give 0 and INT32_MAX * 512 would give -512.
  const Bytes huge = enhanced_metafile(INT32_MIN, 0, INT32_MAX, 0);
  emf_draw_box(huge.data(), uint32_t(huge.size()), box);
  EXPECT_EQ(box[0], INT32_MIN);
  EXPECT_EQ(box[2], INT32_MAX);
}

TEST(MetafileHeader, DamagedRecordsAreRefusedInsideTheBytes) {
  const Bytes good = enhanced_metafile(0, 0, 10, 10);
  EXPECT_TRUE(emf_check(good.data(), uint32_t(good.size())).ok());
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"end record size 4", 92, 4},   {"end record size 22", 92, 22}, {"end record past the data", 92, 400},
      {"header size 12", 4, 12},      {"no signature", 40, 0},        {"end record size 0", 92, 0},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one damaged field is tested at a time.
    Bytes bad = good;
    put_le32(bad.data() + c.at, c.value);
    EXPECT_TRUE(emf_check(bad.data(), uint32_t(bad.size())).is_error()) << c.what;
  }
  // Cut short: no end record.
  EXPECT_TRUE(emf_check(good.data(), 88).is_error());
  const Bytes wmf = windows_metafile();
  EXPECT_TRUE(wmf_check(wmf.data(), uint32_t(wmf.size())).ok());
  // Six bytes are exactly the end record, so the walk runs out of data without meeting it.
  EXPECT_TRUE(wmf_check(wmf.data(), uint32_t(wmf.size()) - 6).is_error());
  Bytes wrong = wmf;
  // Offset 18 is the first record's size. Doubled into bytes it is 0xFFFFFFFE, and adding the
  // offset 18 in 32 bits would wrap to 16, which looks like a place inside the file.
  put_le32(wrong.data() + 18, 0x7FFFFFFF);
  EXPECT_TRUE(wmf_check(wrong.data(), uint32_t(wrong.size())).is_error());
  // Two words cannot hold even the size and the function, which take three.
  put_le32(wrong.data() + 18, 2);
  EXPECT_TRUE(wmf_check(wrong.data(), uint32_t(wrong.size())).is_error());
}

TEST(MetafileHeader, FileBytesByKindAndNoBytesIsAnError) {
  const Bytes wmf = windows_metafile();
  const int16_t box[4] = {0, 0, 180, 90};
  Bytes out;
  ASSERT_TRUE(metafile_file_bytes(kMetafilePlaceable, wmf, box, &out).ok());
  // This has to stop the test on a mismatch, because the comparison below reads wmf.size() bytes
  // from offset 22 of out.
  ASSERT_EQ(out.size(), wmf.size() + 22);
  EXPECT_EQ(get_le32(out.data()), kPlaceableKey);
  EXPECT_TRUE(std::equal(wmf.begin(), wmf.end(), out.begin() + 22));
  // out still holds the placeable file, so this also shows that earlier contents are replaced and
  // not added to.
  ASSERT_TRUE(metafile_file_bytes(kMetafileWindows, wmf, box, &out).ok());
  EXPECT_EQ(out, wmf);
  Err e = metafile_file_bytes(kMetafileEnhanced, {}, box, &out);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.text(), "The picture could not be converted into a metafile");
}

}  // namespace
