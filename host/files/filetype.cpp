/*
 * Decides the RISC OS type of a host file by asking a chain of helpers, each of which answers with
 * a type or with -1 for "undecided". file_type_of runs the chain and stops at the first answer of
 * 0 or more, so the order of its steps is the precedence. Name, attribute and RISCOS.EA come
 * before the file is opened; its first 256 bytes then serve both the signature and the text
 * checks. The attribute setter writes the form that type_from_attribute reads back, and
 * filetype_extension turns a type into an extension again.
 */
#include "host/files/filetype.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/base/bytes.h"
#include "host/files/catinfo.h"
#include "host/files/host_files.h"
#include "host/files/riscos_ea.h"
#include "platform/fs.h"

namespace {

struct ExtensionType {
  const char* extension;
  int type;
};

// Extensions that decide the type before the contents are looked at.
constexpr ExtensionType kFirstExtensions[] = {
    {".qb1", kFileTypeDatabase}, {".qb2", kFileTypeDatabase}, {".ksf", kFileTypeDatabase},
    {".qbt", kFileTypeTemplate}, {".kst", kFileTypeTemplate}, {".gr1", kFileTypeGraph},
    {".ksg", kFileTypeGraph},    {".txt", kFileTypeText},     {".csv", kFileTypeCsv},
    {".sos", kFileTypeSos},      {".ppf", kFileTypePpf},      {".aff", kFileTypeDraw},
    {".ff9", kFileTypeSprite},   {".tca", kFileTypeFilm},     {".ace", kFileTypeAce},
    {".bmp", kFileTypeBmp},      {".dib", kFileTypeBmp},
};

// Extensions that decide only when the contents did not.
constexpr ExtensionType kLateExtensions[] = {
    {".gif", kFileTypeGif}, {".jpg", kFileTypeJpeg}, {".jpeg", kFileTypeJpeg},
};

// Type to extension; searched in order, the last matching row wins.
constexpr ExtensionType kTypeExtensions[] = {
    {".txt", kFileTypeText},  {".csv", kFileTypeCsv},    {".qb1", kFileTypeDatabase}, {".qbt", kFileTypeTemplate},
    {".gr1", kFileTypeGraph}, {".ff9", kFileTypeSprite}, {".aff", kFileTypeDraw},     {".tca", kFileTypeFilm},
    {".ace", kFileTypeAce},   {".gif", kFileTypeGif},    {".bmp", kFileTypeBmp},      {".jpg", kFileTypeJpeg},
};

// Ignores case and compares the dot too, as the table entries include it. An empty extension
// matches no row.
template <size_t N>
int lookup_extension(const ExtensionType (&table)[N], const std::string& extension) {
  for (const ExtensionType& e : table)
    if (strcasecmp(e.extension, extension.c_str()) == 0) return e.type;
  return -1;
}

// At least one character must stand before the comma: "a,fff" gives 0xFFF, while ",fff" alone is
// no suffix.
int type_from_suffix(const std::string& leaf) {
  size_t n = leaf.size();
  if (n <= 4 || leaf[n - 4] != ',') return -1;
  int type = 0;
  for (size_t i = n - 3; i < n; ++i) {
    int v = hex_digit_value(static_cast<unsigned char>(leaf[i]));
    if (v < 0) return -1;
    type = type * 16 + v;
  }
  return type;
}

int type_from_ea(const std::string& path, const std::string& leaf) {
  std::string table;
  if (!ea_read_for(path, &table)) return -1;
  long at = ea_find(table, leaf);
  if (at < 0) return -1;
  int type = load_word_type(ea_get(table, static_cast<size_t>(at)).load);
  // A recorded kFileTypeData counts as undecided, so that the extension and the contents still get
  // their say.
  return type == kFileTypeData ? -1 : type;
}

// Exactly three digits are accepted, which keeps the result within 0 to 0xFFF. A true status from
// get_attribute means failure.
int type_from_attribute(const std::string& path) {
  std::string value;
  if (host_files()->get_attribute(path, kFileTypeAttribute, &value) || value.size() != 3) return -1;
  int type = 0;
  for (char c : value) {
    const int v = hex_digit_value(static_cast<unsigned char>(c));
    if (v < 0) return -1;
    type = type * 16 + v;
  }
  return type;
}

// Reads up to b[11], so the caller must supply at least 12 valid bytes.
int type_from_magic(const unsigned char* b) {
  if (std::memcmp(b, "StDB", 4) == 0) return kFileTypeDatabase;
  if (std::memcmp(b, "Draw", 4) == 0) return kFileTypeDraw;
  if (std::memcmp(b, "##", 2) == 0) return kFileTypeGraph;
  if (std::memcmp(b, "BM", 2) == 0) return kFileTypeBmp;
  if (std::memcmp(b, "ACEF", 4) == 0) return kFileTypeFilm;
  if (std::memcmp(b, "SQSH", 4) == 0) return kFileTypeSquash;
  if (std::memcmp(b, "GIF", 3) == 0) return kFileTypeGif;
  if (std::memcmp(b + 6, "JFIF", 4) == 0) return kFileTypeJpeg;
  // A sprite area: sprite count, offset of the first sprite (16), offset of
  // the free space (a word-aligned offset below 16 MB).
  uint32_t w0 = get_le32(b), w1 = get_le32(b + 4), w2 = get_le32(b + 8);
  if (w0 < 0x10000 && w1 == 16 && (w2 & ~0xFFFFFCu) == 0) return kFileTypeSprite;
  return -1;
}

// Packs the first letter into the lowest byte: ".doc" gives 0x1000000 | 0x64 | 0x6F << 8 | 0x63 <<
// 16 = 0x1636F64. Only A to Z are folded to lower case.
int pseudo_type(const std::string& extension) {
  if (extension.size() != 4 || extension[1] == '~') return -1;
  int type = kPseudoTypeBit;
  for (int i = 0; i < 3; ++i) {
    int c = static_cast<unsigned char>(extension[1 + i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    type |= c << (8 * i);
  }
  return type;
}

// Text unless a control character other than tab, line feed and carriage
// return stands in the first 256 bytes; text that looks like comma-separated
// values (a comma in the first line, or a quote first, and no tab) is CSV.
int type_from_text(const unsigned char* b, size_t n) {
  // Returns before b[0] is read below, so an n of 0 is allowed. Such short input is text even if
  // it holds control characters.
  if (n < 4) return kFileTypeText;
  bool tab = false, line_ended = false, comma = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = b[i];
    if (c == '\n' || c == '\r') {
      line_ended = true;
    } else if (c == '\t') {
      tab = true;
    } else if (c < 32) {
      // One such byte settles the matter, whatever tabs or commas came before it.
      return kFileTypeData;
    } else if (c == ',' && !line_ended) {
      comma = true;
    }
  }
  // "a,b" then a new line is CSV; "a" then a new line and "b,c" is text, since only commas before
  // the first line end count.
  if (!tab && (b[0] == '"' || comma)) return kFileTypeCsv;
  return kFileTypeText;
}

}  // namespace

bool hex_digit_test(int c) { return hex_digit_value(c) >= 0; }

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int file_type_of(const std::string& path) {
  std::string leaf = fs_leaf_of(path);
  size_t dot = leaf.rfind('.');
  std::string extension = dot == std::string::npos ? "" : leaf.substr(dot);

  if (int t = type_from_suffix(leaf); t >= 0) return t;
  if (int t = type_from_attribute(path); t >= 0) return t;
  if (int t = type_from_ea(path, leaf); t >= 0) return t;
  if (int t = lookup_extension(kFirstExtensions, extension); t >= 0) return t;

  std::unique_ptr<FsFile> file;
  bool opened = !host_files()->open(path, FsOpenMode::kRead, &file);
  unsigned char head[256];
  size_t got = 0;
  // A failed read is treated as an empty file, so the extension steps still run.
  if (opened && file->read_at(0, head, sizeof head, &got)) got = 0;
  if (got >= 12)
    if (int t = type_from_magic(head); t >= 0) return t;
  // Must come before pseudo_type, which would otherwise turn ".gif" or ".jpg" into a pseudo-type.
  if (int t = lookup_extension(kLateExtensions, extension); t >= 0) return t;
  if (int t = pseudo_type(extension); t >= 0) return t;
  // Tested only now because the extension steps above can answer for a file that cannot be opened.
  if (!opened) return -1;
  return type_from_text(head, got);
}

int file_type_attribute(const std::string& path) { return type_from_attribute(path); }

int file_type_attribute_set(const std::string& path, int type) {
  // Pseudo-types and -1 fall outside the range; they store nothing and report success.
  if (type < 0 || type > 0xFFF) return 0;
  char digits[4];
  // The zero padding matters, as the reader rejects any other length: 0xAB is stored as "0ab".
  std::snprintf(digits, sizeof digits, "%03x", static_cast<unsigned>(type));
  const FsStatus s = host_files()->set_attribute(path, kFileTypeAttribute, digits);
  if (!s || s.code() == ENOTSUP) return 0;
  return s.code();
}

// Undoes the packing of pseudo_type: 0x1636F64 gives ".doc".
std::string filetype_extension(int type) {
  if (type & kPseudoTypeBit) {
    std::string ext = ".";
    for (int i = 0; i < 3; ++i) ext += static_cast<char>((type >> (8 * i)) & 0xFF);
    return ext;
  }
  const char* found = "";
  for (const ExtensionType& e : kTypeExtensions)
    if (e.type == type) found = e.extension;
  return found;
}
