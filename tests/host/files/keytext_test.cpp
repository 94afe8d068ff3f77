/*
 * Exercises a cache of loaded files and library graphics through its open, get-text, lookup and
 * release calls, against real files written to a test folder. The graphic libraries are built byte
 * by byte, so a test knows what the index holds and can damage one field of it. Opening a file
 * adds an entry or raises the use count of the one already there, and the last release removes it.
 * A graphic opened as library@key also holds a use of the library's index entry. The fixture
 * compares entry counts around each test, so a test must release what it opens.
 */
#include "host/files/keytext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/filetype.h"
#include "host/files/graphic_library.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;

// One graphic of a library fixture.
struct Graphic {
  std::string name;  // up to 32 bytes; 32 leaves no NUL
  uint32_t kind;
  Bytes bytes;
};

// Lays out a library: header, index, then the graphics in order.  The
// offsets and lengths of the index can be overridden to damage it.
Bytes library_bytes(const std::vector<Graphic>& graphics, uint32_t count_override = 0xFFFFFFFF) {
  const uint32_t count = static_cast<uint32_t>(graphics.size());
  // Room for the whole index comes first, so the offsets stored below count from the start of the
  // file: with one graphic its data begins at 12 + 44 = 56.
  Bytes out(kGraphicLibraryHeaderBytes + kGraphicIndexEntryBytes * count, 0);
  // 0xFFFFFFFF asks for the true count, so that one value cannot be written as a false count.
  put_le32(out.data() + 4, count_override == 0xFFFFFFFF ? count : count_override);
  for (uint32_t i = 0; i < count; ++i) {
    // Worked out afresh on each pass, because the insert at the end of the loop may move the
    // vector's storage.
    uint8_t* e = out.data() + kGraphicLibraryHeaderBytes + kGraphicIndexEntryBytes * i;
    std::memcpy(e, graphics[i].name.data(), std::min<size_t>(graphics[i].name.size(), kGraphicNameBytes));
    put_le32(e + 32, graphics[i].kind);
    put_le32(e + 36, static_cast<uint32_t>(out.size()));
    put_le32(e + 40, static_cast<uint32_t>(graphics[i].bytes.size()));
    out.insert(out.end(), graphics[i].bytes.begin(), graphics[i].bytes.end());
  }
  return out;
}

// Bytes 1 to 44, all different, so a body copied from the wrong offset would not compare equal.
Bytes sprite_body() {
  Bytes b(44);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

// The four signed words from byte 24 are the bounding box; the negative one shows that the sign
// survives being stored as unsigned.
Bytes draw_file() {
  Bytes b(48, 0);
  std::memcpy(b.data(), "Draw", 4);
  const int32_t box[4] = {-100, 200, 3000, 4000};
  for (int i = 0; i < 4; ++i) put_le32(b.data() + 24 + 4 * i, static_cast<uint32_t>(box[i]));
  return b;
}

// The cache outlives a single test, so the leak check compares with the count found at the start
// and does not expect zero.
class KeytextTest : public ::testing::Test {
 protected:
  void SetUp() override { entries_before_ = keytext_entry_count(); }
  void TearDown() override {
    EXPECT_EQ(keytext_entry_count(), entries_before_) << "entries left in the cache";
  }

  std::string write(const std::string& leaf, const Bytes& bytes) {
    const std::string p = dir_.path(leaf);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // test opens the file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string write(const std::string& leaf, const std::string& text) {
    return write(leaf, Bytes(text.begin(), text.end()));
  }
  // Kind 7 of the last graphic is neither sprite nor Draw, for the unknown-type error. The third
  // name fills its field, so nothing but the field's width ends it.
  std::string library() {
    return write("pics.tgl", library_bytes({{"pic", kGraphicKindSprite, sprite_body()},
                                            {"diagram", kGraphicKindDraw, draw_file()},
                                            {std::string(32, 'L'), kGraphicKindDraw, draw_file()},
                                            {"odd", 7, Bytes(8, 1)}}));
  }

  TestDir dir_{"keytext"};
  int entries_before_ = 0;
};


TEST_F(KeytextTest, SameFileInAnyCaseIsOneEntry) {
  const std::string path = write("Notes.dat", std::string("some bytes"));
  std::string upper = path;
  // Only the leaf, 9 characters, changes case; the folder keeps its spelling.
  upper.replace(upper.size() - 9, 9, "NOTES.DAT");
  KeytextEntry* a = nullptr;
  KeytextEntry* b = nullptr;
  uint32_t length = 0;
  ASSERT_FALSE(keytext_open(path.c_str(), nullptr, nullptr, &length, &a));
  ASSERT_FALSE(keytext_open(upper.c_str(), nullptr, nullptr, nullptr, &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(keytext_use_count(a), 2);
  EXPECT_EQ(keytext_entry_count(), entries_before_ + 1);
  // Release is handed an empty Err, and a false result means that no error came back.
  EXPECT_FALSE(keytext_release(a, Err()));
  EXPECT_EQ(keytext_use_count(a), 1);
  EXPECT_FALSE(keytext_release(b, Err()));
  EXPECT_EQ(keytext_entry_count(), entries_before_);
}

TEST_F(KeytextTest, TextFilesArePreparedWithLineFeeds) {
  const std::string path = write("lines.txt", std::string("one\r\ntwo\rthree\n"));
  KeytextEntry* e = nullptr;
  int type = 0;
  uint32_t length = 0;
  ASSERT_FALSE(keytext_open(path.c_str(), &type, nullptr, &length, &e));
  EXPECT_EQ(type, kFileTypeText);
  EXPECT_EQ(length, 15u);  // loaded, not yet prepared
  FlexAnchor* data = nullptr;
  ASSERT_FALSE(keytext_get_text(e, &type, &data, &length));
  // The pair \r\n becomes one \n and the lone \r is replaced in place, so 15 bytes become 14.
  EXPECT_EQ(length, 14u);
  EXPECT_STREQ(data->bytes(), "one\ntwo\nthree\n");
  EXPECT_FALSE(keytext_release(e, Err()));
}

TEST_F(KeytextTest, AnAtSignInAFolderNameIsAnOrdinaryFile) {
  ::mkdir(dir_.path("a@b.d").c_str(), 0777);
  ::mkdir(dir_.path("x@y").c_str(), 0777);
  // The "@" stands before the last separator here, so what follows it must not be taken as a
  // graphic's key.
  for (const std::string& leaf : {std::string("a@b.d/f"), std::string("x@y/f")}) {
    const std::string path = write(leaf, std::string("plain"));
    KeytextEntry* e = nullptr;
    uint32_t length = 0;
    ASSERT_FALSE(keytext_open(path.c_str(), nullptr, nullptr, &length, &e)) << leaf;
    EXPECT_EQ(length, 5u);
    EXPECT_FALSE(keytext_release(e, Err()));
    ::unlink(path.c_str());
  }
}

TEST_F(KeytextTest, GraphicsByKeyShareTheLibraryIndex) {
  const std::string lib = library();
  KeytextEntry* sprite = nullptr;
  int type = 0;
  uint32_t length = 0;
  FlexAnchor* data = nullptr;
  ASSERT_FALSE(keytext_open((lib + "@pic").c_str(), &type, &data, &length, &sprite));
  EXPECT_TRUE(keytext_has_key(sprite));
  EXPECT_EQ(keytext_entry_count(), entries_before_ + 2);  // the graphic and the index
  EXPECT_EQ(type, kFileTypeSprite);
  // The 44 bytes get 16 in front: sprite count, offset of the first sprite, offset of free space,
  // and the sprite's own size word. Offsets are those of an area in memory, which starts with a
  // length word the file lacks, so free space is at 60 + 4 = 64. The sprite's size counts its own
  // word: 44 + 4 = 48.
  ASSERT_EQ(length, 44u + 16u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data->bytes());
  EXPECT_EQ(get_le32(bytes), 1u);
  EXPECT_EQ(get_le32(bytes + 4), 16u);
  EXPECT_EQ(get_le32(bytes + 8), 44u + 20u);
  EXPECT_EQ(get_le32(bytes + 12), 44u + 4u);
  EXPECT_EQ(Bytes(bytes + 16, bytes + 60), sprite_body());

  KeytextEntry* drawing = nullptr;
  ASSERT_FALSE(keytext_open((lib + "@diagram").c_str(), &type, &data, &length, &drawing));
  EXPECT_EQ(keytext_entry_count(), entries_before_ + 3);  // the index is reused
  EXPECT_EQ(type, kFileTypeDraw);
  EXPECT_EQ(length, 48u);
  int32_t box[4];
  ASSERT_TRUE(draw_file_bbox(data, 0, box));
  EXPECT_EQ(box[0], -100);
  EXPECT_EQ(box[3], 4000);
  EXPECT_FALSE(draw_file_bbox(data, 20, box));  // would run past the block

  // The index itself, by the library name and "@", in another case.
  std::string upper_lib = lib;
  upper_lib.replace(upper_lib.size() - 8, 8, "PICS.TGL");
  KeytextEntry* index = nullptr;
  ASSERT_FALSE(keytext_open((upper_lib + "@").c_str(), &type, nullptr, &length, &index));
  EXPECT_EQ(type, kTypeGraphicIndex);
  EXPECT_EQ(length, 4u * 44u);
  EXPECT_EQ(keytext_use_count(index), 3);  // two graphics and this open

  // A name that fills all 32 bytes is matched within them.
  KeytextEntry* long_name = nullptr;
  ASSERT_FALSE(keytext_open((lib + "@" + std::string(32, 'L')).c_str(), &type, nullptr, nullptr, &long_name));
  EXPECT_EQ(type, kFileTypeDraw);
  // The first 32 characters equal a stored name, so a comparison that stopped at the field's width
  // would wrongly match.
  EXPECT_STREQ(
      keytext_open((lib + "@" + std::string(33, 'L')).c_str(), nullptr, nullptr, nullptr, nullptr).text(),
      ("Tessary graphic '" + std::string(33, 'L') + "' not found").c_str());

  EXPECT_FALSE(keytext_release(long_name, Err()));
  EXPECT_FALSE(keytext_release(index, Err()));
  EXPECT_FALSE(keytext_release(sprite, Err()));
  // The test has given up its own use of the index, so this pointer is valid only because the
  // drawing still holds one.
  EXPECT_EQ(keytext_use_count(index), 1);
  EXPECT_FALSE(keytext_release(drawing, Err()));  // the last graphic takes the index with it
}

TEST_F(KeytextTest, KeysMatchExactly) {
  const std::string lib = library();
  KeytextEntry* e = nullptr;
  // The index has to be loaded to look for the key, and must be dropped again when the search
  // fails.
  Err missing = keytext_open((lib + "@nokey").c_str(), nullptr, nullptr, nullptr, &e);
  EXPECT_STREQ(missing.text(), "Tessary graphic 'nokey' not found");
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(keytext_entry_count(), entries_before_);  // the cache is as it was

  KeytextEntry* pic = nullptr;
  ASSERT_FALSE(keytext_open((lib + "@pic").c_str(), nullptr, nullptr, nullptr, &pic));
  EXPECT_STREQ(keytext_open((lib + "@PIC").c_str(), nullptr, nullptr, nullptr, &e).text(),
               "Tessary graphic 'PIC' not found");
  EXPECT_STREQ(keytext_open((lib + "@odd").c_str(), nullptr, nullptr, nullptr, &e).text(),
               "Unknown Tessary graphic type");
  // Still the graphic and its index: neither failed open added an entry.
  EXPECT_EQ(keytext_entry_count(), entries_before_ + 2);
  EXPECT_FALSE(keytext_release(pic, Err()));
}

TEST_F(KeytextTest, DamagedLibrariesGiveAnError) {
  Bytes past_end = library_bytes({{"pic", kGraphicKindDraw, draw_file()}});
  // Byte 40 of the first entry is its length. The file has 56 + 48 = 104 bytes, and 56 + 49 asks
  // for 105.
  put_le32(past_end.data() + 12 + 40, 49);  // one byte longer than the file holds
  Bytes wrapping = library_bytes({{"pic", kGraphicKindDraw, draw_file()}});
  // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would pass a plain check against the file's size.
  put_le32(wrapping.data() + 12 + 36, 0xFFFFFFF0u);  // offset + length wraps 32 bits
  put_le32(wrapping.data() + 12 + 40, 0x20);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"shorter than its header", Bytes{1, 2, 3}},
      {"more entries than the file holds", library_bytes({{"pic", kGraphicKindDraw, draw_file()}}, 3)},
      {"a huge entry count", library_bytes({}, 0xFFFFFFF0u)},
      {"a graphic past the end", past_end},
      {"an offset that wraps", wrapping},
      {"a sprite too short for its header", library_bytes({{"pic", kGraphicKindSprite, Bytes(8, 0)}})},
  };
  for (const Case& c : cases) {
    // The cases share one file name, so an index left in the cache by one could answer for the
    // next.
    const std::string lib = write("bad.tgl", c.bytes);
    Err e = keytext_open((lib + "@pic").c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(e.text(), ("Tessary graphic library '" + lib + "' is damaged").c_str()) << c.what;
    EXPECT_EQ(keytext_entry_count(), entries_before_) << c.what;
  }
}

TEST_F(KeytextTest, MissingFilesLeaveTheCacheAlone) {
  KeytextEntry* e = nullptr;
  EXPECT_TRUE(keytext_open(dir_.path("nothing.dat").c_str(), nullptr, nullptr, nullptr, &e).is_error());
  EXPECT_TRUE(
      keytext_open((dir_.path("nothing.tgl") + "@pic").c_str(), nullptr, nullptr, nullptr, &e).is_error());
  EXPECT_EQ(e, nullptr);
}

TEST_F(KeytextTest, EntriesFromBlocksAndIndirectData) {
  FlexAnchor block;
  ASSERT_FALSE(flex_strdup("xxhello", &block));
  KeytextEntry* e = nullptr;
  FlexAnchor* data = nullptr;
  // Takes 5 bytes from offset 2 of the block. The entry's text is terminated, and the block
  // remains the test's own to free.
  ASSERT_FALSE(keytext_new_from_block(kFileTypeText, &block, 2, 5, &e, &data));
  EXPECT_STREQ(data->bytes(), "hello");
  int type = 0;
  uint32_t length = 0;
  ASSERT_FALSE(keytext_get_text(e, &type, nullptr, &length));
  EXPECT_EQ(type, kFileTypeText);
  EXPECT_EQ(length, 5u);
  KeytextEntry* unnamed = nullptr;
  EXPECT_TRUE(keytext_open("", nullptr, nullptr, nullptr, &unnamed).is_error());  // never found by name
  // 4 + 5 = 9 runs past the 7 characters and their terminator.
  EXPECT_TRUE(keytext_new_from_block(kFileTypeText, &block, 4, 5, &unnamed, &data).is_error());
  EXPECT_FALSE(keytext_release(e, Err()));

  // Indirect data: the bytes name a file, whose type and length are given.
  const std::string path = write("data.csv", std::string("a,b\n1,2\n"));
  FlexAnchor name;
  ASSERT_FALSE(flex_strdup(path.c_str(), &name));
  // The length goes in as the size of the name held in the block and comes back as the size of the
  // data.
  length = static_cast<uint32_t>(path.size());
  ASSERT_FALSE(keytext_lookup_fmt(kTypeIndirect, &name, 0, &length, &type));
  EXPECT_EQ(type, kFileTypeCsv);
  EXPECT_EQ(length, 8u);
  length = 3;
  // With a type other than indirect, the type is passed through and the length stays as given; the
  // file is not consulted.
  ASSERT_FALSE(keytext_lookup_fmt(kFileTypeDraw, &name, 0, &length, &type));
  EXPECT_EQ(type, kFileTypeDraw);
  EXPECT_EQ(length, 3u);
  flex_free(&name).ignore();
  flex_free(&block).ignore();
}

}  // namespace QB_FILE_NS
