// RISC OS file types of host files.
//
// Host files carry no type number, so it is decided, first decision
// winning, from: a ",xxx" suffix of the name; the file's type attribute
// (below); the directory's RISCOS.EA record, when one is there (it is read,
// never written); the extension; the first bytes of the file; the extension
// again (other pictures, and any other three-letter extension as a
// pseudo-type); and last a look at whether the start of the file is text.
//
// A type the program gives a file it saves is kept in the file's extended
// attribute "user.riscos.filetype": three lower-case hexadecimal digits.
// Where the file system has no extended attributes nothing is kept, and the
// type comes from the name's extension.
//
// A pseudo-type has bit 24 set and carries a three-letter extension of its
// own, lower case, in bits 0-23.
#pragma once

#include <string>

inline constexpr int kFileTypeText = 0xFFF;
inline constexpr int kFileTypeCsv = 0xDFE;
inline constexpr int kFileTypeDatabase = 0xC27;
inline constexpr int kFileTypeTemplate = 0xC29;
inline constexpr int kFileTypeGraph = 0xC28;
inline constexpr int kFileTypeFilm = 0xC2A;
inline constexpr int kFileTypeDraw = 0xAFF;
inline constexpr int kFileTypeSprite = 0xFF9;
inline constexpr int kFileTypeSquash = 0xFCA;
inline constexpr int kFileTypeData = 0xFE4;  // not text; counts as no type in RISCOS.EA
inline constexpr int kFileTypeGif = 0x695;
inline constexpr int kFileTypeBmp = 0x69C;
inline constexpr int kFileTypeJpeg = 0xC85;
inline constexpr int kFileTypeAce = 0xD6A;
inline constexpr int kFileTypeSos = 0xB54;
inline constexpr int kFileTypePpf = 0xC6D;
inline constexpr int kPseudoTypeBit = 0x1000000;
// What file-type queries give for a directory.
inline constexpr int kFileTypeDirectory = 0x1000;

// The type of the file at `path`, or -1 when nothing decides it (it cannot
// be opened and its name says nothing).
int file_type_of(const std::string& path);

inline constexpr const char* kFileTypeAttribute = "user.riscos.filetype";

// The type kept in the file's type attribute, or -1 (none, unreadable, or
// not three hexadecimal digits).
int file_type_attribute(const std::string& path);
// Keeps `type` (0 to &FFF) in the file's type attribute.  A file system
// without extended attributes keeps nothing and that is no failure (the
// extension decides there); another failure gives its error number.
int file_type_attribute_set(const std::string& path, int type);

// The host extension for a type, with its dot: a pseudo-type gives its own
// three letters; a type of the table gives its extension (".qb1" for a
// database); any other the empty string.
std::string filetype_extension(int type);

bool hex_digit_test(int c);
// The value of a hexadecimal digit (either case); -1 for any other character.
int hex_digit_value(int c);
