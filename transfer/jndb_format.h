// "JnDb" files (&C7E): card-index databases of fixed-size blocks with a
// form.
//
// Layout: a 144-byte header, then blocks of the header's block size
// (block n at 144 + n x size).  Little-endian words of the header: 0 magic
// "JnDb", 16 title width, 24 column origin, 28 row origin (0: the form has
// a title row), 32 number of blocks, 36 block size (also a record's size),
// 40 number of records, 44 number of field descriptions, 52 the title (48
// bytes, zero-terminated), 100/104 and 108/112 the field id and flags (bit
// 0 descending) of the two sort keys, 132 the first block of the record
// index chain, 136 that of the field description chain.
//
// A chain: each block gives its first (size - 4) bytes and names the next
// block in its last 4 (negative ends it).  The record index holds one word
// per record: the record's block in the low 31 bits (bit 31 is a mark the
// reader ignores).  A field description: id, column, row, width (0: a
// label only), flags (bits 0 and 7 the type: neither Text, 0 Integer, 7
// Date, both Text; bits 1-2 justification; 3-6 text colour), then the
// label, zero-terminated and padded to a word.  A record is one block: the
// values one after another, each its width wide, read up to the first byte
// below 32 and never past the block (a value that fills its width runs on
// into the next one).
//
// Checks, each "Invalid database file": a short header or another magic; a
// block size below 8; blocks that the file does not hold; a chain longer
// than the number of blocks or naming a block outside them; a record index
// shorter than its records or naming a block outside them; a description
// that runs past its chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/foreign_format.h"
#include "transfer/layer.h"

namespace qb::transfer {

inline constexpr uint32_t kJndbHeaderBytes = 144;
inline constexpr uint32_t kJndbMagic = 0x62446E4A;

// A frame of the file's form, in millipoints (y grows upwards).
struct JndbFrame {
  enum Kind { kTitle = 8, kValue = 10, kLabel = 0 };
  int kind = kLabel;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int foreground = 0, background = 7;  // desktop colours
  int mode = 0;
  int justification = 0;
  uint32_t style_flags = 0;  // bit 0: no width, bit 1: no height
  std::string text;          // a title's or label's text
  int field = -1;            // a value frame's field (index among the typed fields)
  int label = -1;            // a value frame's label frame
};

struct JndbSortKey {
  int field = -1;     // index among the typed fields
  int direction = 1;  // 1 ascending, 9 descending
};

class JndbReader : public ForeignReader {
 public:
  using ForeignReader::ForeignReader;
  virtual const std::vector<JndbFrame>& form() const = 0;
  virtual const std::vector<JndbSortKey>& sort_order() const = 0;
  virtual const std::string& title() const = 0;
};

// Loads and checks the file, builds its fields (types refined by a scan of
// every record: an Integer field with a value that is no whole number
// becomes Real, a Real field with a value that is no number Text), its
// form and its sort order.  The scan passes its progress (the block
// reached, in percent of the file's blocks, then 100 and 101) to the
// request link (storage/remote/request_link.h), whose "Escape" ends the open.
Err jndb_open_reader(std::unique_ptr<ByteSource> source, const std::string& path,
                     std::unique_ptr<ForeignReader>* reader_out);

}  // namespace qb::transfer
