/*
 * Checks the conversion of RISC OS file names to host paths, the path functions built round it,
 * and small string helpers for leaves, hashes and letter case. Most tests run a table through a
 * wrapper that turns an error into text, so a failure shows up as an ordinary mismatch. Name
 * translation appends to a buffer that already holds a prefix and looks at the files under it,
 * which is why some tests create files first. Canonical and relative paths are tested as inverses
 * against one base file. Path variables and the locale are state of the whole process, so the
 * tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <string>

#include "host/files/riscos_names.h"
#include "platform/fs.h"
#include "support/test_dir.h"
#include "fake_station.h"

namespace QB_FILE_NS {

// The prefix is placed in the buffer first because the translation adds to what is there; the size
// passed is that of the whole buffer.
std::string translate(const std::string& name, bool long_names, const std::string& prefix = "") {
  char out[256];
  std::snprintf(out, sizeof out, "%s", prefix.c_str());
  Err e = riscos_name_translate(name.data(), name.size(), out, sizeof out, long_names);
  return e ? std::string("error: ") + e.text() : std::string(out);
}

// The base is a file, and references are resolved from its folder, /data/db.
const char kBase[] = "/data/db/x.qb1";

std::string canonical(const std::string& ref, const char* base = kBase) {
  char out[256];
  Err e = path_canonicalise(base, ref, out, sizeof out);
  return e ? std::string("error: ") + e.text() : std::string(out);
}

std::string relative(const std::string& target, const char* base = kBase) {
  char out[256];
  Err e = path_make_relative(base, target, out, sizeof out);
  return e ? std::string("error: ") + e.text() : std::string(out);
}

// Makes an empty file; the lookups depend on its name alone.
void touch(const std::string& path) {
  std::unique_ptr<FsFile> f;
  ASSERT_FALSE(fs_posix()->open(path, FsOpenMode::kCreate, &f));
  ASSERT_FALSE(f->close());
}


// "/" and "." change places, and ";" starts an escape: ";+" gives "&", ";=" gives "@" and ";~"
// gives "%". A "!" after the ";" protects a literal sequence and one is taken off, so ";!!="
// becomes ";!=". Other letters after ";" leave it as it is.
TEST(RiscosNames, CharactersAndEscapes) {
  struct Case {
    const char* riscos;
    const char* host;
  } cases[] = {
      {"Report/txt", "Report.txt"},
      {"Dir.Sub.File", "Dir/Sub/File"},
      {"A;+B", "A&B"},
      {"A;=B", "A@B"},
      {"A;~B", "A%B"},
      {"A;!+B", "A;+B"},
      {"A;!!=B", "A;!=B"},
      {"A;xB", "A;xB"},
      {"A;~", "A;~"},          // "~" last in the last component is no escape
      {"Dir;~.File", "Dir%/File"},
      {"Name/", "Name%"},      // a trailing "/" of the last component
      {"Dir/.File", "Dir./File"},
      {"a#b?c<d>e", "a?b#c$d^e"},
      {"hard\xa0space", "hard space"},
      {"stop\rhere", "stop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(c.riscos, true), c.host) << c.riscos;
    EXPECT_EQ(translate(c.riscos, false), c.host) << c.riscos << " (short-name mode)";
  }
}

// A file with a type suffix is found by its name without the suffix, but only by the whole name:
// "Lett" does not find "Letter,fff". The short form of LongFilename is its first 8 letters, then
// ".~" and the next two, giving LongFile.~na.
TEST(RiscosNames, FilesOfTheHostDecideTheName) {
  TestDir dir("host_names_lookup");
  touch(dir.path("Letter,fff"));
  touch(dir.path("LongFile.~na"));
  touch(dir.path("Other,FFF"));
  std::string prefix = dir.root() + "/";
  EXPECT_EQ(translate("Letter", true, prefix), prefix + "Letter,fff");
  EXPECT_EQ(translate("letter", false, prefix), prefix + "Letter,fff");  // without regard to case
  EXPECT_EQ(translate("Other", true, prefix), prefix + "Other,FFF");
  EXPECT_EQ(translate("Lett", true, prefix), prefix + "Lett");
  // Short-name mode takes the 8.3 form when the host has it.
  EXPECT_EQ(translate("LongFilename", false, prefix), prefix + "LongFile.~na");
  EXPECT_EQ(translate("LongFilename", true, prefix), prefix + "LongFilename");
  // A missing file keeps its long name in either mode.
  EXPECT_EQ(translate("LongNameMissing", false, prefix), prefix + "LongNameMissing");

  // Without an explicit mode, the current link says which.
  char out[256];
  std::snprintf(out, sizeof out, "%s", prefix.c_str());
  // No request is being served at this point, and short-name mode applies.
  ASSERT_FALSE(riscos_to_host_name("LongFilename", 12, out, sizeof out));
  EXPECT_EQ(std::string(out), prefix + "LongFile.~na");
  {
    FakeStation station;
    station.serving_request = true;
    station.long_names = true;
    // The buffer is filled again because the call above left a full path in it, and the
    // translation would add to that.
    std::snprintf(out, sizeof out, "%s", prefix.c_str());
    ASSERT_FALSE(riscos_to_host_name("LongFilename", 12, out, sizeof out));
  }
  EXPECT_EQ(std::string(out), prefix + "LongFilename");
}

TEST(RiscosNames, TranslationNeverWritesPastItsBuffer) {
  char out[8] = "ab/";
  // The result needs 3 + 10 characters and a terminator, 14 bytes against 8. On failure the prefix
  // must be left as it was.
  Err e = riscos_name_translate("Report/txt", 10, out, sizeof out, true);
  EXPECT_STREQ(e.text(), "Buffer overflow");
  EXPECT_STREQ(out, "ab/");
  // "Report.txt" is 10 characters, so 11 bytes just hold it with its terminator and 10 do not.
  char exact[11] = "";
  EXPECT_FALSE(riscos_name_translate("Report/txt", 10, exact, sizeof exact, true));
  EXPECT_STREQ(exact, "Report.txt");
  char one_short[10] = "";
  EXPECT_TRUE(riscos_name_translate("Report/txt", 10, one_short, sizeof one_short, true));
  // The length bounds the name; a name longer than its length is cut.
  char cut[32] = "";
  EXPECT_FALSE(riscos_name_translate("Report/txt", 6, cut, sizeof cut, true));
  EXPECT_STREQ(cut, "Report");
}

// A leading "\" means the base's folder, while a leading "/" is the host's root. So
// "\..\pics\a.gif" goes from /data/db up to /data and then down to /data/pics/a.gif. In the dotted
// form "^" is the parent and "/" stands for the dot of an extension. References that start with a
// variable or a filing system come back unchanged.
TEST(RiscosPaths, CanonicalForms) {
  struct Case {
    const char* ref;
    const char* path;
  } cases[] = {
      {"\\..\\pics\\a.gif", "/data/pics/a.gif"},
      {"^.pics.a/gif", "/data/pics/a.gif"},
      {".^.pics.a/gif", "/data/db/pics/a.gif"},
      {"\\pics\\a.gif", "/data/db/pics/a.gif"},
      {"\\../pics/a.gif", "/data/pics/a.gif"},
      {"pics.a/gif", "/data/db/pics/a.gif"},
      {"/abs/path/a.gif", "/abs/path/a.gif"},
      {"/abs/../b", "/b"},
      {"\\..\\..\\..\\..\\x", "/x"},  // never above the root
      {"::pics:a.gif", "/pics/a.gif"},
      {":pics:a.gif", "/data/db/pics/a.gif"},
      {"C:\\data\\pics\\a.gif", "C:/data/pics/a.gif"},
      {"\\\\server\\share\\a", "//server/share/a"},
      {"<Quillbase$Dir>.Default", "<Quillbase$Dir>.Default"},
      {"ADFS::Disc.$.a", "ADFS::Disc.$.a"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical(c.ref), c.path) << c.ref;
}

// Whole components are compared, not characters: /data/dbx shares only /data with the base, so the
// reference goes up one level. /other shares nothing but the root and goes up two.
TEST(RiscosPaths, RelativeReferences) {
  struct Case {
    const char* target;
    const char* ref;
  } cases[] = {
      {"/data/pics/a.gif", "\\..\\pics\\a.gif"},
      {"/data/db/pics/a.gif", "\\pics\\a.gif"},
      {"/data/db/a.gif", "\\a.gif"},
      {"/other/a.gif", "\\..\\..\\other\\a.gif"},
      {"/data/dbx/a", "\\..\\dbx\\a"},
      {"/Data/db/a", "\\..\\..\\Data\\db\\a"},  // names differ by case here
      {"relative/a", "relative/a"},           // nothing in common
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative(c.target), c.ref) << c.target;
    // The way back is tried for absolute targets only, since a relative one would be placed under
    // the base's folder.
    if (c.target[0] == '/') {
      EXPECT_EQ(canonical(relative(c.target)), c.target) << c.target;
    }
  }
  // A base without a separator has no folder to start from, so the target is returned as it is.
  EXPECT_EQ(relative("/a/b", "nodir"), "/a/b");
  char small[6];
  EXPECT_STREQ(path_make_relative(kBase, "/data/pics/a.gif", small, sizeof small).text(), "Buffer overflow");
  EXPECT_STREQ(path_canonicalise(kBase, "pics.a/gif", small, sizeof small).text(), "Buffer overflow");
}

// "Defaults/Holidays.txt" is 21 characters and needs 22 bytes with its terminator. An unknown
// variable expands to nothing, and a "<" with no ">" is plain text.
TEST(RiscosPaths, Variables) {
  struct Case {
    const char* in;
    size_t size;
    const char* out;  // null: "ErBuffOv"
  } cases[] = {
      {"<NoSuchVariable>.File", 64, ".File"},
      {"plain/path", 64, "plain/path"},
      {"<Holidays>", 64, "Defaults/Holidays.txt"},
      {"x<Holidays>y", 64, "xDefaults/Holidays.txty"},
      {"a<b", 64, "a<b"},
      {"<Holidays>", 22, "Defaults/Holidays.txt"},  // just fits
      {"<Holidays>", 21, nullptr},                  // the variable does not fit
      {"abcdef<Holidays>", 8, nullptr},             // the text before it does not
      {"abcdefgh", 8, nullptr},                     // the rest does not
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    // The old text shows that the result is written even when it is empty: the last case must
    // store a terminator in its single byte.
    char out[64] = "unchanged";
    Err e = path_expand_variables(c.in, out, c.size);
    if (c.out) {
      EXPECT_FALSE(e) << c.in;
      EXPECT_STREQ(out, c.out) << c.in;
    } else {
      EXPECT_STREQ(e.text(), "Buffer overflow") << c.in;
      EXPECT_EQ(e.number(), 1u);
    }
  }
}

TEST(RiscosPaths, VariablesSetByTheProgramHideTheTableAndCanBeRemoved) {
  char out[64];
  path_variable_set("Holidays", "/run/own/Holidays");
  ASSERT_FALSE(path_expand_variables("<Holidays>.x", out, sizeof out));
  EXPECT_STREQ(out, "/run/own/Holidays.x");
  EXPECT_STREQ(path_expand_variables("<Holidays>", out, 10).text(), "Buffer overflow");
  // A null value removes the variable and uncovers the table's entry. Left set, it would also
  // alter the results of other tests that expand this name.
  path_variable_set("Holidays", nullptr);
  ASSERT_FALSE(path_expand_variables("<Holidays>", out, sizeof out));
  EXPECT_STREQ(out, "Defaults/Holidays.txt");
}

TEST(RiscosPaths, ExpandGivesStoredSpellings) {
  TestDir dir("host_names_expand");
  ASSERT_FALSE(fs_posix()->make_dir(dir.path("SubDir")));
  touch(dir.path("SubDir/MixedCase.txt"));
  char out[256];
  // The input mixes both separators and has the leaf in another case; the result takes the stored
  // spelling and uses "/" throughout.
  std::string in = dir.root() + "/SubDir\\mixedcase.TXT";
  ASSERT_FALSE(path_expand(in.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), dir.root() + "/SubDir/MixedCase.txt");
  in = dir.root() + "/missing/file";
  ASSERT_FALSE(path_expand(in.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), in);
  in = dir.root() + "/SUBDI~1\\rest\\x";  // a short name the host lacks: the rest stays
  // The first component that is not found ends the search, and the remaining text keeps even its
  // backslashes.
  ASSERT_FALSE(path_expand(in.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), in);
  EXPECT_STREQ(path_expand(in.c_str(), out, 10).text(), "Buffer overflow");
}

TEST(RiscosStrings, LeavesAndControlTerminatedStrings) {
  EXPECT_STREQ(riscos_leaf("$.dir.file"), "file");
  EXPECT_STREQ(riscos_leaf("ADFS::Disc"), "Disc");
  EXPECT_STREQ(riscos_leaf("plain"), "plain");
  EXPECT_STREQ(host_leaf("/a/b\\c"), "c");
  EXPECT_STREQ(host_leaf("c"), "c");
  const char* p = "/a/b";
  EXPECT_EQ(path_last_separator(p, p + 4), p + 2);
  // With no separator in the range, the result is the start of the range and not null.
  EXPECT_EQ(path_last_separator(p + 3, p + 4), p + 3);

  EXPECT_EQ(str_len_ctrl("abc\rdef"), 3u);
  // An array, not a pointer to a literal, because the string is cut in place.
  char s[] = "abc\ndef";
  str_term_ctrl(s);
  EXPECT_STREQ(s, "abc");

  char block[12];
  std::memset(block, 'x', sizeof block);
  // The terminator counts before rounding up to a word: "abc" takes 4 bytes, while "abcd" needs 5
  // and so takes 8.
  EXPECT_EQ(str_copy_word_pad(block, "abc"), block + 4);
  EXPECT_EQ(str_copy_word_pad(block, "abcd"), block + 8);
  // Both strings are given their length, since the NULs would end them early. The "x" shows that
  // nothing past the padding was touched.
  EXPECT_EQ(std::string(block, 9), std::string("abcd\0\0\0\0x", 9));
}

TEST(RiscosStrings, Hashes) {
  EXPECT_EQ(name_hash8("A"), 0x41);
  EXPECT_EQ(name_hash8("AB"), 0x48);
  EXPECT_EQ(name_hash8(""), 0);
  EXPECT_EQ(name_hash8_nocase("AB"), name_hash8("ab"));
  EXPECT_NE(name_hash8("AB"), name_hash8("ab"));
}

// Words are paired in order, whatever separates them, and words beyond the model's last are left
// alone. A one-letter capital raises only the first letter: "hello" with "X" gives "Hello". The
// result says whether any character changed.
TEST(RiscosStrings, MatchingCase) {
  struct Case {
    const char* a;
    const char* b;
    const char* result;
    bool changed;
  } cases[] = {
      {"hello world", "Abc DEF", "Hello WORLD", true},
      {"hello world", "X y", "Hello world", true},
      {"ABC", "abc", "abc", true},
      {"abc", "abc", "abc", false},
      {"one-two", "Xx Yy", "One-Two", true},
      {"a b c", "X", "A b c", true},
  };
  for (const Case& c : cases) {
    std::string a = c.a;
    EXPECT_EQ(text_match_case(a.data(), a.size(), c.b, std::strlen(c.b)), c.changed) << c.a;
    EXPECT_EQ(a, c.result) << c.a << " / " << c.b;
  }
  EXPECT_EQ(char_match_case('a', 'Z'), 'A');
  EXPECT_EQ(char_match_case('A', 'z'), 'a');
  // A digit as the model counts as not upper case, so the letter is lowered; punctuation as the
  // model leaves it alone.
  EXPECT_EQ(char_match_case('A', '1'), 'a');
  EXPECT_EQ(char_match_case('-', 'A'), '-');
  EXPECT_EQ(char_match_case('a', '-'), 'a');
}

// Words of letters and digits, bytes past ASCII and case rules beside
// one another: each answer as the C library's own functions give it.
TEST(RiscosStrings, MatchingCaseAsTheLibraryGivesIt) {
  // The casts are needed because the C library's character functions are undefined for negative
  // values other than EOF. A character that is not a letter or digit is returned as passed,
  // negative or not; the others come back as 0 to 255.
  auto reference = [](int c, int model) {
    const auto uc = static_cast<unsigned char>(c), um = static_cast<unsigned char>(model);
    if (!std::isalnum(uc) || !std::isalnum(um)) return c;
    return std::isupper(um) ? std::toupper(uc) : std::tolower(uc);
  };
  // Copied into a string, because later setlocale calls may overwrite the text that the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8", "de_DE.UTF-8", "en_GB.ISO-8859-1"}) {
    // A locale the machine lacks leaves the one before in force.
    std::setlocale(LC_CTYPE, locale);
    // The range covers a byte passed as signed or as unsigned char: -23 and 233 are the same byte.
    for (int c = -128; c < 256; ++c)
      for (int model = -128; model < 256; ++model)
        ASSERT_EQ(char_match_case(c, model), reference(c, model)) << locale << " " << c << " " << model;
  }
  // The results below rely on this locale: bytes past ASCII are not letters in it, so \xe9 is left
  // unchanged and also divides words. A model shorter than its word still governs the rest:
  // "delta" with "BETA" gives "DELTA".
  std::setlocale(LC_CTYPE, "C");
  struct Case {
    std::string a;
    std::string b;
    std::string result;
    bool changed;
  } cases[] = {
      {"", "Abc", "", false},
      {"abc", "", "abc", false},
      {"delta", "Beta", "Delta", true},
      {"delta", "BETA", "DELTA", true},
      {"DELTA", "beta", "delta", true},
      {"x1y2", "A9", "X1y2", true},
      {"9lives", "Ab", "9lives", false},
      {"caf\xe9 ol\xe9", "AB\xc9 Cd", "CAF\xe9 Ol\xe9", true},
      {"\xe9t\xe9", "\xc9T\xc9", "\xe9T\xe9", true},
      {std::string(300, 'q') + " tail", "Up DOWN", "Q" + std::string(299, 'q') + " TAIL", true},
      {"one, two, three", "A, BB", "One, TWO, three", true},
  };
  for (const Case& c : cases) {
    std::string a = c.a;
    EXPECT_EQ(text_match_case(a.data(), a.size(), c.b.data(), c.b.size()), c.changed) << c.a;
    EXPECT_EQ(a, c.result) << c.a << " / " << c.b;
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace QB_FILE_NS
