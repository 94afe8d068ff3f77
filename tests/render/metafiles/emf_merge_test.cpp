// Joining enhanced metafiles: the records of both, first then second, under
// one header that counts them; Windows metafiles left out; damaged ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/summary_pictures.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// The old size is kept as an index, not a pointer, because resize may move the buffer.
void add32(Bytes* b, uint32_t v) {
  const size_t at = b->size();
  b->resize(at + 4);
  put_le32(b->data() + at, v);
}

// A record of `type` with the given 32-bit fields.
Bytes record(uint32_t type, std::vector<uint32_t> fields) {
  Bytes r;
  add32(&r, type);
  // The size counts the type and size words too: one field makes a 12-byte record.
  add32(&r, static_cast<uint32_t>(8 + 4 * fields.size()));
  for (uint32_t f : fields) add32(&r, f);
  return r;
}

// An enhanced metafile: header with these bounds and handle count, the
// records, an end record.
Bytes picture(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t handles, const std::vector<Bytes>& records) {
  // The 88-byte header starts as zeros, so fields not written below stay 0. Byte and record counts
  // go in last, once the records and the end record are in place.
  Bytes p(88, 0);
  put_le32(p.data(), 1);
  put_le32(p.data() + 4, 88);
  // Bounds are followed by the frame, here simply ten times the bounds, so that a join that mixed
  // the two up would show.
  const int32_t box[8] = {l, t, r, b, l * 10, t * 10, r * 10, b * 10};
  for (int i = 0; i < 8; ++i) put_le32(p.data() + 8 + 4 * i, static_cast<uint32_t>(box[i]));
  put_le32(p.data() + 40, 0x464D4520);
  put_le32(p.data() + 44, 0x10000);
  // The handle count is a 16-bit field and includes slot 0, which no object may use: a count of 2
  // leaves one slot, number 1.
  p[56] = static_cast<uint8_t>(handles), p[57] = static_cast<uint8_t>(handles >> 8);
  put_le32(p.data() + 72, 640), put_le32(p.data() + 76, 480);
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  // The end record is 20 bytes long and repeats that size in its last field.
  const Bytes eof = record(14, {0, 16, 20});
  p.insert(p.end(), eof.begin(), eof.end());
  put_le32(p.data() + 48, static_cast<uint32_t>(p.size()));
  // The two extra records are the header and the end record.
  put_le32(p.data() + 52, static_cast<uint32_t>(records.size() + 2));
  return p;
}

// Record types in order, and the object slot of each that names one.
struct Walked {
  std::vector<uint32_t> types;
  std::vector<uint32_t> slots;
};
// Follows the size fields from record to record, without using the header's own counts, so
// expect_header can hold one against the other.
Walked walk(const Bytes& p) {
  Walked w;
  for (size_t at = 0; at + 8 <= p.size();) {
    const uint32_t type = get_le32(p.data() + at), size = get_le32(p.data() + at + 4);
    w.types.push_back(type);
    // Types 37, 39 and 40 select, create and delete an object; the slot is the first field after
    // type and size.
    if (type == 37 || type == 39 || type == 40) w.slots.push_back(get_le32(p.data() + at + 8));
    // A size below 8 cannot cover its own type and size words, and 0 would keep the loop in place
    // for good.
    if (size < 8) break;
    at += size;
  }
  return w;
}

// This picture uses its one slot and then selects a stock object, marked by the top bit of
// 0x80000005, which is not a slot number.
const Bytes kFirst = picture(0, 0, 100, 50, 2,
                             {record(39, {1, 0, 0xFF, 0}), record(37, {1}), record(43, {0, 0, 100, 50}),
                              record(37, {0x80000005})});
// The left edge is negative to show that bounds are compared as signed numbers. Slot 2 of a count
// of 3 is used, leaving slot 1 empty.
const Bytes kSecond = picture(-20, 10, 60, 200, 3, {record(39, {2, 0, 0xFF00, 0}), record(37, {2}),
                                                    record(40, {2}), record(43, {0xFFFFFFEC, 10, 60, 200})});

void expect_header(const Bytes& m, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t records, uint16_t handles) {
  // 108 bytes are the header and the end record, the least a picture can hold. A failure here
  // leaves only this helper; the calling test goes on.
  ASSERT_GE(m.size(), 108u);
  EXPECT_EQ(get_le32(m.data()), 1u);
  EXPECT_EQ(get_le32(m.data() + 40), 0x464D4520u);
  EXPECT_EQ(get_le32s(m.data() + 8), l);
  EXPECT_EQ(get_le32s(m.data() + 12), t);
  EXPECT_EQ(get_le32s(m.data() + 16), r);
  EXPECT_EQ(get_le32s(m.data() + 20), b);
  EXPECT_EQ(get_le32(m.data() + 48), m.size());
  EXPECT_EQ(get_le32(m.data() + 52), records);
  EXPECT_EQ(m[56] | (m[57] << 8), handles);
  // The records are counted by walking, so a wrong size anywhere shows up here even if the header
  // agrees with the caller.
  EXPECT_EQ(walk(m).types.size(), records);
  EXPECT_EQ(walk(m).types.back(), 14u);
}

TEST(EmfMerge, JoinsBothPicturesUnderOneHeader) {
  Bytes m;
  // The joined box takes the smaller left and top and the larger right and bottom: -20, 0, 100,
  // 200. Slot 0 is shared, so the handle counts 2 and 3 give 4.
  ASSERT_FALSE(emf_join(kFirst.data(), kFirst.size(), true, kSecond.data(), kSecond.size(), true, &m));
  // Header, save, 4, restore, save, 4, restore, end.
  expect_header(m, -20, 0, 100, 200, 14, 4);
  EXPECT_EQ(get_le32s(m.data() + 24), -200);  // frames joined too
  EXPECT_EQ(get_le32s(m.data() + 36), 2000);
  EXPECT_EQ(get_le32(m.data() + 72), 640u);
  const Walked w = walk(m);
  EXPECT_EQ(w.types, (std::vector<uint32_t>{1, 33, 39, 37, 43, 37, 34, 33, 39, 37, 40, 43, 34, 14}));
  // The second's slot 2 moves past the first's one slot; a stock object keeps its number.
  EXPECT_EQ(w.slots, (std::vector<uint32_t>{1, 1, 0x80000005, 3, 3, 3}));
  // The result joins again.
  Bytes again;
  // The save and restore pairs of the first join count as ordinary records now: the header, 12 +
  // 2, 4 + 2 and the end record make 22. Handles grow from 4 to 4 + 2 - 1 = 5.
  ASSERT_FALSE(emf_join(m.data(), m.size(), true, kFirst.data(), kFirst.size(), true, &again));
  expect_header(again, -20, 0, 100, 200, 22, 5);
}

TEST(EmfMerge, WindowsMetafilesAreLeftOut) {
  const Bytes windows = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0};
  struct Case {
    bool first_enhanced, second_enhanced;
    int32_t l, t, r, b;
    uint32_t records;
    uint16_t handles;
  } cases[] = {
      {false, true, -20, 10, 60, 200, 8, 3},
      {true, false, 0, 0, 100, 50, 8, 2},
      {false, false, 0, 0, -1, -1, 2, 1},
  };
  // One picture alone gives header, save, 4, restore and end, 8 records. With neither there remain
  // header and end, the empty box 0, 0, -1, -1 and slot 0 alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_enhanced) + std::to_string(c.second_enhanced));
    const Bytes& a = c.first_enhanced ? kFirst : windows;
    const Bytes& b = c.second_enhanced ? kSecond : windows;
    Bytes m;
    ASSERT_FALSE(emf_join(a.data(), a.size(), c.first_enhanced, b.data(), b.size(), c.second_enhanced, &m));
    expect_header(m, c.l, c.t, c.r, c.b, c.records, c.handles);
  }
  // Only enhanced slots move: the second alone keeps its own numbers.
  Bytes m;
  ASSERT_FALSE(emf_join(windows.data(), windows.size(), false, kSecond.data(), kSecond.size(), true, &m));
  EXPECT_EQ(walk(m).slots, (std::vector<uint32_t>{2, 2, 2}));
}

TEST(EmfMerge, DamagedPicturesAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Each case changes one word of a copy of kFirst, so only the named damage can cause the
  // refusal.
  auto with = [](size_t at, uint32_t v) {
    Bytes p = kFirst;
    put_le32(p.data() + at, v);
    return p;
  };
  // The first record follows the 88-byte header directly, and the end record is the last 20 bytes.
  const size_t first_record = 88, eof_at = kFirst.size() - 20;
  // Among the sizes, 0xFFFFFFF8 is a multiple of 4, but added to offset 88 in 32 bits it wraps to
  // 80, so checking the sum alone would let it through.
  std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than a header", Bytes(kFirst.begin(), kFirst.begin() + 60)},
      {"not a header", with(0, 2)},
      {"no signature", with(40, 0x464D4521)},
      {"header size past the data", with(4, 4000)},
      {"byte count past the data", with(48, static_cast<uint32_t>(kFirst.size() + 4))},
      {"byte count cuts the end record", with(48, static_cast<uint32_t>(kFirst.size() - 4))},
      {"record size 4", with(first_record + 4, 4)},
      {"record size not a multiple of 4", with(first_record + 4, 26)},
      {"record runs past the end", with(first_record + 4, 0x10000)},
      {"huge record size", with(first_record + 4, 0xFFFFFFF8)},
      {"no end record", with(eof_at, 70)},
      {"object record without its slot", [] {
         // Eight bytes is a legal record size, but it leaves no field to renumber.
         return picture(0, 0, 1, 1, 2, {record(37, {})});
       }()},
      {"a second header", [] {
         return picture(0, 0, 1, 1, 2, {record(1, {0, 0})});
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes m;
    const Err first = emf_join(c.bytes.data(), c.bytes.size(), true, kSecond.data(), kSecond.size(), true, &m);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first.token(), "BadEmf");
    // The same bytes go in second place too, since the slots of the second picture are renumbered
    // and those of the first are not.
    const Err second = emf_join(kSecond.data(), kSecond.size(), true, c.bytes.data(), c.bytes.size(), true, &m);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second.token(), "BadEmf");
    // Flagged as a Windows metafile, the same bytes are simply left out.
    EXPECT_FALSE(emf_join(c.bytes.data(), c.bytes.size(), false, kSecond.data(), kSecond.size(), true, &m));
  }
}

TEST(EmfMerge, PictureHandleGivesTheJoinedBytes) {
  EmfPicture* made = nullptr;
  ASSERT_FALSE(emf_merge(kFirst.data(), kFirst.size(), 1, kSecond.data(), kSecond.size(), 1, &made));
  uint32_t size = 0;
  // The first call, without a buffer, only reports the size; the second fills a buffer of that
  // size.
  ASSERT_FALSE(emf_get_bits(made, &size, nullptr));
  Bytes bits(size);
  ASSERT_FALSE(emf_get_bits(made, &size, bits.data()));
  // The bytes were copied out above, so the handle can go before they are compared.
  emf_delete(made);
  Bytes joined;
  ASSERT_FALSE(emf_join(kFirst.data(), kFirst.size(), true, kSecond.data(), kSecond.size(), true, &joined));
  EXPECT_EQ(bits, joined);
  // Object slots that would not fit the header's handle count.
  const Bytes crowded = picture(0, 0, 1, 1, 0x8001, {});
  // The count is a 16-bit field: 0x8001 + 2 - 1 = 0x8002 still fits, but 0x8001 joined with itself
  // needs 0x10001.
  EXPECT_FALSE(emf_join(crowded.data(), crowded.size(), true, kFirst.data(), kFirst.size(), true, &joined));
  EXPECT_TRUE(emf_join(crowded.data(), crowded.size(), true, crowded.data(), crowded.size(), true, &joined));
  EXPECT_TRUE(emf_merge(kFirst.data(), 20, 1, kSecond.data(), kSecond.size(), 1, &made));
  // On failure the handle is set to null, so the pointer deleted above does not linger in made.
  EXPECT_EQ(made, nullptr);
}

TEST(EmfMerge, StartUpGivesSummariesTheJoinAndTheBoxPass) {
  render_install_summary_pictures();
  // This is a reference to the shared table, so the reset on the last line changes what other
  // tests see.
  SummaryPictureServices& s = summary_picture_services();
  ASSERT_TRUE(s.emf_merge);
  ASSERT_TRUE(s.drawfile_bbox);
  Bytes m;
  ASSERT_FALSE(s.emf_merge(kFirst.data(), static_cast<long>(kFirst.size()), true, kSecond.data(),
                           static_cast<long>(kSecond.size()), true, &m));
  EXPECT_EQ(get_le32(m.data() + 48), m.size());
  // Lengths are signed here, and a negative one must give an error instead of turning into a huge
  // unsigned size.
  EXPECT_TRUE(s.emf_merge(kFirst.data(), -1, true, kSecond.data(), 10, true, &m));
  // An empty Draw file's box becomes the inverted box; a start past the end reads nothing.
  Bytes draw(40, 0);
  std::memcpy(draw.data(), "Draw", 4);
  s.drawfile_bbox(draw.data(), static_cast<long>(draw.size()), 0);
  // The box starts at byte 24 of the 40-byte header. With no objects to widen it, its low edge
  // stays at the huge starting value.
  EXPECT_EQ(get_le32s(draw.data() + 24), 1 << 28);
  s.drawfile_bbox(draw.data(), static_cast<long>(draw.size()), 400);
  // Takes the installed functions out again so that later tests do not start with them.
  s = SummaryPictureServices{};
}

}  // namespace
