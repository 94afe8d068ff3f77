#include <gtest/gtest.h>

#include <string>

#include "host/base/bytes.h"
#include "host/files/filetype.h"
#include "host/files/riscos_ea.h"
#include "platform/fs.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

constexpr int pseudo(const char* three) {
  return kPseudoTypeBit | three[0] | (three[1] << 8) | (three[2] << 16);
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string sprite_area() {
  std::string b(12, '\0');
  put_le32(b.data(), 3);        // sprites
  put_le32(b.data() + 4, 16);   // first sprite
  put_le32(b.data() + 8, 0x400);  // free space
  return b;
}

// One file of the fixtures folder and the type it must get.
struct Case {
  const char* leaf;
  std::string contents;  // "<none>": no file of that name
  int type;
};

// The decision order: suffix, the type attribute, RISCOS.EA, extension,
// contents, late extensions and pseudo-types, then text.
const Case kCases[] = {
    // Suffix first, whatever the contents.
    {"Letter,c27", "just text\n", kFileTypeDatabase},
    {"Notes,FfF", "StDB and more bytes", kFileTypeText},
    {",fff", "a,b,c\n", kFileTypeCsv},  // not longer than 4: no suffix
    {"odd,fgh", "plain\n", kFileTypeText},
    // The type attribute (set up below), before RISCOS.EA and the
    // extension; one that is not three hex digits counts as none.
    {"kept.txt", "text\n", kFileTypeGraph},
    {"Attributed", "text\n", kFileTypeSprite},
    {"garbled.txt", "text\n", kFileTypeText},
    // RISCOS.EA, before the extension; &FE4 there counts as no type.
    {"report.txt", "text\n", kFileTypeDatabase},
    {"Recorded", "\x01\x02\x03\x04\x05", kFileTypeDraw},
    {"binary", "text\n", kFileTypeText},
    // Extensions that decide before the contents.
    {"stdb.txt", "StDB........", kFileTypeText},
    {"a.QB2", "", kFileTypeDatabase},
    {"a.ksf", "", kFileTypeDatabase},
    {"a.kst", "", kFileTypeTemplate},
    {"a.ksg", "", kFileTypeGraph},
    {"a.csv", "", kFileTypeCsv},
    {"a.dib", "", kFileTypeBmp},
    {"a.sos", "", kFileTypeSos},
    {"a.ppf", "", kFileTypePpf},
    // Contents: only when 12 bytes can be read.
    {"db", bytes("StDB\x16\0\0\0\0\0\0\0"), kFileTypeDatabase},
    {"drawing", bytes("Draw\xc9\0\0\0\0\0\0\0"), kFileTypeDraw},
    {"graph", "## graph file", kFileTypeGraph},
    {"picture", bytes("BM\x36\0\0\0\0\0\0\0\0\0"), kFileTypeBmp},
    {"film", bytes("ACEF\0\0\0\0\0\0\0\0"), kFileTypeFilm},
    {"squashed", bytes("SQSH\0\0\0\0\0\0\0\0"), kFileTypeSquash},
    {"gif", bytes("GIF89a\x01\0\x01\0\0\0"), kFileTypeGif},
    {"jpeg", bytes("\xff\xd8\xff\xe0\0\x10JFIF\0\x01"), kFileTypeJpeg},
    {"sprites", sprite_area(), kFileTypeSprite},
    {"short", "StDB", kFileTypeText},  // too short for the magic: the text test
    // Late extensions, then any other three letters as a pseudo-type.
    {"anim.gif", "not a picture\n", kFileTypeGif},
    {"photo.JPEG", "not a picture\n", kFileTypeJpeg},
    {"notes.XyZ", "one\ntwo\n", pseudo("xyz")},
    {"backup.~ab", "one\n", kFileTypeText},
    {"long.abcd", "one\n", kFileTypeText},
    // The text test.
    {"list", "name,age\nann,3\n", kFileTypeCsv},
    {"quoted", "\"name\"\n", kFileTypeCsv},
    {"tabbed", "a\tb,c\n", kFileTypeText},
    {"later", "name\nann,3\n", kFileTypeText},  // comma only after the first line
    {"control", "ab\x01" "cdef", kFileTypeData},
    {"tiny", "a,b", kFileTypeText},  // fewer than 4 bytes: not scanned
    {"empty", "", kFileTypeText},
    // Names of nothing.
    {"missing", "<none>", -1},
    {"missing.txt", "<none>", kFileTypeText},
    {"missing.abc", "<none>", pseudo("abc")},
    {"missing,695", "<none>", kFileTypeGif},
};

class FileTypeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TestDir("host_filetypes");
    for (const Case& c : kCases)
      if (c.contents != "<none>") write(c.leaf, c.contents);
    std::string table;
    ea_append(&table, "REPORT.TXT", EaRecord{0xFFFC2700, 0, 0x33});
    ea_append(&table, "recorded", EaRecord{0xFFFAFF00, 0, 0x33});
    ea_append(&table, "Binary", EaRecord{0xFFFFE400, 0, 0x33});
    ea_append(&table, "Letter,c27", EaRecord{0xFFFFFF00, 0, 0x33});
    ea_append(&table, "Attributed", EaRecord{0xFFFAFF00, 0, 0x33});
    write("RISCOS.EA", table);
    for (const auto& [leaf, value] : {std::pair<const char*, const char*>{"kept.txt", "c28"},
                                      {"Attributed", "FF9"}, {"garbled.txt", "c2x"}})
      ASSERT_FALSE(fs_posix()->set_attribute(dir_->path(leaf), kFileTypeAttribute, value)) << leaf;
    fs_posix()->make_dir(dir_->path("folder")).ignore();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static void write(const std::string& leaf, const std::string& data) {
    std::unique_ptr<FsFile> f;
    ASSERT_FALSE(fs_posix()->open(dir_->path(leaf), FsOpenMode::kCreate, &f));
    size_t put = 0;
    ASSERT_FALSE(f->write_at(0, data.data(), data.size(), &put));
    ASSERT_FALSE(f->close());
  }

  static TestDir* dir_;
};

TestDir* FileTypeTest::dir_ = nullptr;


TEST_F(FileTypeTest, DecisionTable) {
  for (const Case& c : kCases)
    EXPECT_EQ(file_type_of(dir_->path(c.leaf)), c.type) << c.leaf;
}

TEST_F(FileTypeTest, ADirectoryHasNoType) { EXPECT_EQ(file_type_of(dir_->path("folder")), -1); }

TEST(FileTypeExtension, BothWays) {
  struct Case {
    int type;
    const char* extension;
  } cases[] = {
      {kFileTypeDatabase, ".qb1"}, {kFileTypeTemplate, ".qbt"}, {kFileTypeText, ".txt"}, {kFileTypeCsv, ".csv"},
      {kFileTypeGraph, ".gr1"},    {kFileTypeSprite, ".ff9"},   {kFileTypeDraw, ".aff"}, {kFileTypeFilm, ".tca"},
      {kFileTypeAce, ".ace"},      {kFileTypeGif, ".gif"},      {kFileTypeBmp, ".bmp"},  {kFileTypeJpeg, ".jpg"},
      {0x123, ""},             {kFileTypeSquash, ""},       {pseudo("xyz"), ".xyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(filetype_extension(c.type), c.extension) << std::hex << c.type;
}

TEST(FileTypeExtension, HexDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (char c : digits) EXPECT_TRUE(hex_digit_test(c)) << c;
  for (char c : std::string("gG/:@`~ ")) EXPECT_FALSE(hex_digit_test(c)) << c;
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('7'), 7);
  EXPECT_EQ(hex_digit_value('x'), -1);
}

}  // namespace QB_FILE_NS
