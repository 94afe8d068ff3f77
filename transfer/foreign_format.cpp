/*
 * Turns ten foreign file layouts into one shape: named fields, a record count, raw record bytes
 * and decoded values. foreign_open picks a reader by file type, and the reader's open works
 * through the header to fill fields_ and count_ and to note where records lie. After that,
 * read_record fetches the bytes of one record by its zero-based number, and decode splits those
 * bytes into values in field order. The readers here share the small helpers at the top for
 * numbers, text and choice masks, while the "JnDb" type goes to its own reader. Data that breaks a
 * layout gives the error of the reader's type.
 */
#include "transfer/foreign_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/text/messages.h"
#include "transfer/foreign_items.h"
#include "transfer/import_table.h"
#include "transfer/jndb_format.h"
#include "transfer/key_directory.h"
#include "transfer/text_scan.h"
#include "transfer/layer.h"

namespace qb::transfer {

Err ForeignReader::bad() const { return import_format_error(type_); }

namespace {

// A plain function, so that ReadBuffer can be handed it together with the type and give the right
// format's error itself.
Err format_error(int32_t type) { return import_format_error(type); }

// Takes at most the first four bytes, lowest first, so 2C 01 gives 300. A length of 0 gives 0.
uint32_t le(const uint8_t* p, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n && i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// A little-endian two's complement number of 1 to 4 bytes.
int32_t le_signed(const uint8_t* p, uint32_t n) {
  // n must be at least 1, because a length of 0 would make the shift below negative. The callers
  // check this before the call.
  const uint32_t v = le(p, n);
  if (n >= 4) return static_cast<int32_t>(v);
  // Flipping the sign bit and then subtracting it carries the sign upwards. The single byte FE is
  // 254; 254 ^ 128 is 126, and 126 - 128 is -2.
  const uint32_t sign = 1u << (8 * n - 1);
  return static_cast<int32_t>((v ^ sign) - sign);
}

// Text up to the first control byte, trailing bytes of 32 or below gone.
std::string text_to_control(const uint8_t* p, size_t n) {
  size_t end = 0;
  while (end < n && p[end] >= 32) ++end;
  while (end > 0 && p[end - 1] <= 32) --end;
  return std::string(reinterpret_cast<const char*>(p), end);
}

// Cuts trailing blanks and control bytes but keeps leading ones. The cast to an unsigned byte
// matters: where char is signed, a byte of 128 or more would look negative and be cut too.
std::string trimmed(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && static_cast<uint8_t>(s[end - 1]) <= 32) --end;
  return s.substr(0, end);
}

ForeignField text_field(std::string name) {
  ForeignField f;
  f.name = std::move(name);
  f.type = kTypeText;
  return f;
}

ForeignValue text_value(std::string text) {
  ForeignValue v;
  v.null = false;
  v.text = std::move(text);
  return v;
}

// as_text is cleared so that the value counts as a number held in word, not as text.
ForeignValue word_value(int32_t word) {
  ForeignValue v;
  v.null = false;
  v.as_text = false;
  v.word = word;
  return v;
}

ForeignValue real_value(double real) {
  ForeignValue v;
  v.null = false;
  v.as_text = false;
  v.real = real;
  return v;
}

// The names of the set bits of a little-endian mask, joined by commas; a
// bit beyond the names breaks the format.
bool choice_text(const uint8_t* p, uint32_t length, const std::vector<std::string>& names, std::string* out) {
  // With the names A, B and C, the byte 05 has bits 0 and 2 set and gives "A,C". The byte 08 asks
  // for a fourth name and returns false. Bits are numbered across bytes, so bit 0 of the second
  // byte is name 8.
  out->clear();
  for (uint32_t byte = 0; byte < length; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!(p[byte] & (1u << bit))) continue;
      const size_t n = size_t{byte} * 8 + static_cast<size_t>(bit);
      if (n >= names.size()) return false;
      if (!out->empty()) *out += ',';
      *out += names[n];
    }
  }
  return true;
}

// --- Counted-string records: DataKing, OurFacts, Quest, QuestD -------------------------

class SequentialReader final : public ForeignReader {
 public:
  SequentialReader(int32_t type, std::unique_ptr<ByteSource> source) : ForeignReader(type), source_(std::move(source)) {}
  Err open();
  Err read_record(int32_t n, std::vector<uint8_t>* bytes) override;
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;

 private:
  // Reads the strings of the record at `offset` (zero-terminated, one after
  // another) and gives where the next begins.
  Err read_strings(uint64_t offset, std::vector<uint8_t>* bytes, uint64_t* next);

  // Owned by the reader, and read again for each record; no record is kept in memory.
  std::unique_ptr<ByteSource> source_;
  uint32_t strings_ = 1;       // per record
  int32_t skip_ = 0;           // records never shown (DataKing's first)
  uint32_t record_length_ = 0; // QuestD
  // Offset of the file's first record, just past the header.
  uint64_t data_ = 0;
  std::vector<uint64_t> starts_;  // of the file's records, as far as known
};

Err SequentialReader::open() {
  const uint32_t window = type_ == kFileDataKing ? 800 : type_ == kFileOurFacts ? 1032 : 1024;
  ReadBuffer rb(source_.get(), 0, window, format_error, type_);
  uint32_t records = 0, fields = 0;
  if (type_ == kFileOurFacts) {
    uint32_t total = 0, k = 0;
    QB_TRY(rb.number_item(&total));
    QB_TRY(rb.number_item(&k));
    // Keeps k + 1 from passing the signed range. As fields is then at least 1, the division below
    // has no zero divisor.
    if (k >= 0x7FFFFFFF) return bad();
    fields = k + 1;
    // The total counts the strings of the header row as well, so one row is taken off. With a
    // total of 12 and k = 2 there are 3 fields, and 12 / 3 - 1 gives 3 records.
    const int64_t per = static_cast<int64_t>(total) / fields - 1;
    records = per > 0 ? static_cast<uint32_t>(per) : 0;
  } else {
    QB_TRY(rb.number_item(&records));
    QB_TRY(rb.number_item(&fields));
    if (type_ == kFileQuest || type_ == kFileQuestD) {
      uint32_t unused = 0;
      QB_TRY(rb.number_item(&unused));
      if (type_ == kFileQuestD) QB_TRY(rb.number_item(&record_length_));
    }
  }
  if (records > 0x7FFFFFFF || fields > 0x7FFFFFFF) return bad();
  // What follows a field's name differs by type, and all of it must be read even though just the
  // name is kept. Otherwise the next name, and in the end data_, would start at the wrong byte.
  for (uint32_t i = 0; i < fields; ++i) {
    std::string name, unused;
    uint32_t number = 0;
    QB_TRY(rb.counted_string(&name));
    fields_.push_back(text_field(name));
    if (type_ == kFileDataKing) {
      QB_TRY(rb.counted_string(&unused));
      for (int f = 0; f < 4; ++f) QB_TRY(rb.flag_item());
    } else if (type_ == kFileOurFacts) {
      // Here the three extra strings come once, after the first name, and not after each name.
      if (i == 0)
        for (int s = 0; s < 3; ++s) QB_TRY(rb.counted_string(&unused));
    } else {
      QB_TRY(rb.number_item(&number));
      QB_TRY(rb.counted_string(&unused));
    }
  }
  data_ = rb.offset();
  starts_.push_back(data_);
  // The first two types store a string for each field. Quest and QuestD store one string for the
  // whole record, which decode splits.
  strings_ = type_ == kFileDataKing || type_ == kFileOurFacts ? fields : 1;
  skip_ = type_ == kFileDataKing ? 1 : 0;
  // The skipped record is taken off the count, so callers number just the shown ones. A file with
  // 0 records would give -1, hence the clamp below.
  count_ = static_cast<int32_t>(records) - skip_;
  if (count_ < 0) count_ = 0;
  return Err();
}

// Starts a fresh buffer at the offset, so calls may come in any order. The zero put after each
// string is what decode splits on.
Err SequentialReader::read_strings(uint64_t offset, std::vector<uint8_t>* bytes, uint64_t* next) {
  ReadBuffer rb(source_.get(), offset, 1024, format_error, type_);
  bytes->clear();
  std::string s;
  for (uint32_t i = 0; i < strings_; ++i) {
    QB_TRY(rb.counted_string(&s));
    bytes->insert(bytes->end(), s.begin(), s.end());
    bytes->push_back(0);
  }
  *next = rb.offset();
  return Err();
}

Err SequentialReader::read_record(int32_t n, std::vector<uint8_t>* bytes) {
  if (n < 0 || n >= count_) return bad();
  // The record's number within the file. For DataKing, the caller's record 0 is the file's record
  // 1.
  const auto r = static_cast<size_t>(n + skip_);
  uint64_t next = 0;
  // QuestD records have a fixed length, so the place is worked out directly and starts_ is not
  // needed.
  if (type_ == kFileQuestD) return read_strings(data_ + uint64_t{record_length_} * r, bytes, &next);
  // Records before it are passed over once, noting where each begins.
  while (starts_.size() <= r) {
    // Asking first for file record 3 reads records 0, 1 and 2 to learn where 1, 2 and 3 begin.
    // Later calls for these go straight to their offsets. If a read fails, the starts found so far
    // stay valid.
    QB_TRY(read_strings(starts_.back(), bytes, &next));
    // The bytes read in this loop are dropped; the final read below clears and refills the buffer.
    starts_.push_back(next);
  }
  return read_strings(starts_[r], bytes, &next);
}

// May give fewer values than there are fields when the record holds fewer parts, so callers must
// not assume that the two counts match.
Err SequentialReader::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  values->clear();
  const auto* p = reinterpret_cast<const char*>(bytes->data());
  const size_t n = bytes->size();
  if (type_ == kFileQuest || type_ == kFileQuestD) {
    // One string, its parts split at '|'.
    const std::string all(p, strnlen(p, n));
    size_t from = 0;
    // "a||b" gives "a", an empty text and "b". Parts beyond the last field are dropped, and an
    // empty string still gives one empty value.
    while (values->size() < fields_.size()) {
      const size_t bar = all.find('|', from);
      // With no further bar, npos is passed as the length, and substr then takes the rest of the
      // string.
      values->push_back(text_value(trimmed(all.substr(from, bar == std::string::npos ? bar : bar - from))));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    return Err();
  }
  // The bytes of "ab", "" and "c", each ended by a zero, give three values; the empty one is kept
  // so that later values stay in their fields.
  for (size_t at = 0; at < n && values->size() < fields_.size();) {
    const size_t len = strnlen(p + at, n - at);
    values->push_back(text_value(std::string(p + at, len)));
    at += len + 1;
  }
  return Err();
}

// --- Grass: lines ended by CR --------------------------------------------------------------

class GrassReader final : public ForeignReader {
 public:
  explicit GrassReader(std::unique_ptr<ByteSource> source) : ForeignReader(kFileGrass), source_(std::move(source)) {}
  Err open();
  Err read_record(int32_t n, std::vector<uint8_t>* bytes) override;
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;

 private:
  std::unique_ptr<ByteSource> source_;
  // Offset and length of each record, in file order; the index is the record number.
  std::vector<std::pair<uint64_t, uint32_t>> records_;
};

Err GrassReader::open() {
  ReadBuffer rb(source_.get(), 0, 1024, format_error, type_);
  uint32_t fields = 0, records = 0;
  QB_TRY(rb.number_line(&fields));
  QB_TRY(rb.number_line(&records));
  // The scanner below takes the field count as the number of lines in a record, so 0 would leave
  // it no record to form.
  if (fields == 0) return bad();
  for (uint32_t i = 0; i < fields; ++i) {
    std::string name, unused;
    QB_TRY(rb.decimal_line(&name));
    QB_TRY(rb.decimal_line(&unused));
    fields_.push_back(text_field(name));
  }
  // The records are found by scanning: as many as the file holds.
  RecordScanner scanner(source_.get(), scan_format_lines(static_cast<int>(fields)), rb.offset());
  for (;;) {
    ScannedRecord r;
    bool found = false;
    QB_TRY(scanner.next_raw(&r, &found));
    if (!found) break;
    // Keeps the number of records within the signed 32-bit count_.
    if (records_.size() >= 0x7FFFFFF0u) return bad();
    records_.push_back({r.offset, r.length});
  }
  count_ = static_cast<int32_t>(records_.size());
  return Err();
}

Err GrassReader::read_record(int32_t n, std::vector<uint8_t>* bytes) {
  if (n < 0 || n >= count_) return bad();
  const auto& [offset, length] = records_[static_cast<size_t>(n)];
  bytes->resize(length);
  bool complete = false;
  QB_TRY(source_read_exact(source_.get(), bytes->data(), length, offset, &complete));
  return complete ? Err() : bad();
}

Err GrassReader::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  values->clear();
  const auto* p = reinterpret_cast<const char*>(bytes->data());
  size_t from = 0;
  // The test allows from to equal the size, so a CR at the very end still starts one more, empty,
  // line. With two fields, "a" and a CR give "a" and an empty text.
  while (values->size() < fields_.size() && from <= bytes->size()) {
    // memchr is called just while bytes are left; at the end of the record the null result makes
    // the rest, here nothing, the last line.
    const void* cr = from < bytes->size() ? std::memchr(p + from, '\r', bytes->size() - from) : nullptr;
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : bytes->size();
    values->push_back(text_value(trimmed(std::string(p + from, end - from))));
    from = end + 1;
  }
  return Err();
}

// --- Fixed-length records: DataCard, Brindle, Key ----------------------------------------

class FixedReader : public ForeignReader {
 public:
  FixedReader(int32_t type, std::unique_ptr<ByteSource> source) : ForeignReader(type), source_(std::move(source)) {}
  Err read_record(int32_t n, std::vector<uint8_t>* bytes) override {
    if (n < 0 || n >= count_) return bad();
    bytes->resize(record_length_);
    bool complete = false;
    QB_TRY(source_read_exact(source_.get(), bytes->data(), record_length_,
                             data_ + uint64_t{record_length_} * static_cast<uint64_t>(n), &complete));
    // A record cut short by the end of the file is a format error, not a partly filled buffer.
    return complete ? Err() : bad();
  }

 protected:
  std::unique_ptr<ByteSource> source_;
  uint64_t data_ = 0;
  uint32_t record_length_ = 0;
};

// Length of the description area at the front of a card; the card's text lines begin at this byte.
constexpr uint32_t kCardDescription = 408;

class CardReader final : public FixedReader {
 public:
  using FixedReader::FixedReader;
  Err open();
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;
};

Err CardReader::open() {
  record_length_ = type_ == kFileDataCard ? 579 : 525;
  uint64_t length = 0;
  QB_TRY(source_->size(&length));
  // These files are counted by size alone. A DataCard file of 1200 bytes holds 2 records of 579,
  // and the 42 bytes left over are the trailer read below.
  const uint64_t records = length / record_length_;
  if (records > 0x7FFFFFFF) return bad();
  count_ = static_cast<int32_t>(records);
  // Brindle has a fixed set of eight fields, five of them without names, and its leftover bytes
  // are not looked at.
  if (type_ == kFileBrindle) {
    fields_.push_back(text_field(msgs_lookup("qbnam1")));
    fields_.push_back(text_field(msgs_lookup("qbnam2")));
    for (int i = 0; i < 5; ++i) fields_.push_back(text_field(""));
    fields_.push_back(text_field(msgs_lookup("qbnam3")));
    return Err();
  }
  // DataCard: the bytes after the last record name the fields.
  fields_.push_back(text_field(msgs_lookup("dcnam1")));
  // The remainder is smaller than one record, so it fits the 32-bit length.
  const auto rest = static_cast<uint32_t>(length - records * record_length_);
  std::vector<uint8_t> trailer(rest);
  bool complete = false;
  QB_TRY(source_read_exact(source_.get(), trailer.data(), rest, records * record_length_, &complete));
  if (!complete) return bad();
  // Stops at nine fields: the first one and up to eight from the trailer. The description field is
  // added after the loop and must stay last, as decode relies on it.
  for (size_t at = 0; at < trailer.size() && fields_.size() < 9;) {
    size_t end = at;
    while (end < trailer.size() && trailer[end] != '\n') {
      if (trailer[end] < 32) return bad();
      ++end;
    }
    const std::string line(reinterpret_cast<const char*>(trailer.data() + at), end - at);
    // The name starts at the tenth character, so "%%Field1 Town" gives "Town". A line of nine
    // characters or fewer gives a field with an empty name, and lines with another start are
    // passed over.
    if (line.rfind("%%Field", 0) == 0) fields_.push_back(text_field(line.size() > 9 ? line.substr(9, 255) : ""));
    at = end + 1;
  }
  fields_.push_back(text_field(msgs_lookup("dcnam2")));
  return Err();
}

// The stored order differs from the field order. After the description come the lines of fields 1
// to n - 2, then the line of field 0. For Brindle, with eight fields, lines one to six fill fields
// 1 to 6, line seven fills field 0, and the description goes to field 7.
Err CardReader::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  const size_t n = fields_.size();
  values->assign(n, ForeignValue());
  const auto* p = reinterpret_cast<const char*>(bytes->data());
  const size_t size = bytes->size();
  size_t at = kCardDescription < size ? kCardDescription : size;
  // Each call moves on past one line, ended by a line feed or a zero, so the order of the calls
  // decides which field gets which line. Once the record is used up it gives empty strings.
  const auto next_line = [&]() {
    size_t end = at;
    while (end < size && p[end] != '\n' && p[end] != 0) ++end;
    std::string line(p + at, end - at);
    at = end < size ? end + 1 : end;
    return line;
  };
  // This loop must run before field 0 is read, because the line of field 0 follows these.
  for (size_t i = 1; i + 1 < n; ++i) (*values)[i] = text_value(next_line());
  (*values)[0] = text_value(next_line());
  // The area may be full and have no ending zero, so the search is bounded. Trailing line feeds
  // and blanks go first; those left inside then become spaces.
  std::string description(p, strnlen(p, size < kCardDescription ? size : kCardDescription));
  while (!description.empty() && (description.back() == '\n' || description.back() == ' ')) description.pop_back();
  for (char& c : description)
    if (c == '\n') c = ' ';
  (*values)[n - 1] = text_value(description);
  return Err();
}

class KeyReader final : public FixedReader {
 public:
  using FixedReader::FixedReader;
  Err open(int32_t subfile);
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;
};

Err KeyReader::open(int32_t subfile) {
  std::vector<KeySubfile> directory;
  QB_TRY(key_read_directory(source_.get(), &directory));
  // A negative subfile number stands for the first one.
  const size_t chosen = subfile < 0 ? 0 : static_cast<size_t>(subfile);
  if (chosen >= directory.size()) return bad();
  const uint64_t b = directory[chosen].offset;
  uint64_t length = 0;
  QB_TRY(source_->size(&length));
  uint8_t head[14];
  bool complete = false;
  QB_TRY(source_read_exact(source_.get(), head, sizeof head, b, &complete));
  if (!complete) return bad();
  // The records' place is a signed 16-bit distance from the subfile's start, so it can also lie
  // before it. The check below keeps it within the file.
  const int64_t data = static_cast<int64_t>(b) + static_cast<int16_t>(le(head, 2));
  if (data < 0 || static_cast<uint64_t>(data) > length) return bad();
  data_ = static_cast<uint64_t>(data);
  const uint32_t fields = head[4];
  // The same little-endian order as le: the bytes 02 01 give 258. The count can't pass 65535.
  count_ = head[6] * 256 + head[5];
  // Indexed by the field's code. A type of 0 marks a field that the table doesn't show.
  static constexpr FieldType kTypes[10] = {0, kTypeInteger, 0, kTypeInteger, kTypeText,
                                           kTypeBoolean, kTypeText, kTypeText, kTypeReal, kTypeReal};
  uint64_t at = b + sizeof head;
  for (uint32_t i = 0; i < fields; ++i, at += 31) {
    uint8_t d[31];
    QB_TRY(source_read_exact(source_.get(), d, sizeof d, at, &complete));
    if (!complete) return bad();
    ForeignField f;
    f.name = text_to_control(d, 14);
    f.code = d[26];
    f.type = f.code < 10 ? kTypes[f.code] : 0;
    // Fields lie one after another, so the offset is the sum of the lengths so far. Fields without
    // a type must be added too, or those after them would be read from the wrong place.
    f.offset = record_length_;
    f.length = d[25] * 256u + d[24];
    record_length_ += f.length;
    // Values of one to four bytes; texts and choice masks of any length.
    const bool number = f.code == 1 || f.code == 3 || f.code == 8 || f.code == 9;
    const bool pair_ok = f.length >= 2 && f.length <= 8;
    // decode relies on these limits: numbers fit the four bytes of le, each half of a pair has one
    // to four bytes, and a code 5 field has a byte to test.
    if (f.type && ((number && f.length > 4) || (f.code == 6 && !pair_ok) || (f.code == 5 && f.length < 1)))
      return bad();
    const uint32_t choices = d[21];
    if (f.code == 7 && choices > 0) {
      // The names are found by their distance from the subfile's start, 14 bytes for each.
      const uint64_t from = b + d[19] * 256u + d[18];
      std::vector<uint8_t> names(size_t{choices} * 14);
      QB_TRY(source_read_exact(source_.get(), names.data(), static_cast<uint32_t>(names.size()), from, &complete));
      if (!complete) return bad();
      for (uint32_t c = 0; c < choices; ++c) f.choices.push_back(text_to_control(names.data() + c * 14, 14));
    }
    fields_.push_back(std::move(f));
  }
  // Every record lies inside the file.
  if (record_length_ == 0 || data_ + uint64_t{record_length_} * static_cast<uint64_t>(count_) > length)
    if (count_ > 0) return bad();
  return Err();
}

Err KeyReader::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  values->clear();
  const uint8_t* r = bytes->data();
  for (const ForeignField& f : fields_) {
    // Values are given for typed fields alone, so the nth value belongs to the nth typed field,
    // not to fields_[n].
    if (!f.type) continue;
    if (uint64_t{f.offset} + f.length > bytes->size()) return bad();
    const uint8_t* p = r + f.offset;
    switch (f.code) {
      case 1:
      case 3: {
        const uint32_t v = le(p, f.length);
        // Read without a sign: FF FF is 65535. Results above 0x7FFFFFFD, which take all four
        // bytes, become null.
        values->push_back(v > 0x7FFFFFFD ? ForeignValue() : word_value(static_cast<int32_t>(v)));
        break;
      }
      case 4: values->push_back(text_value(text_to_control(p, f.length))); break;
      case 5: values->push_back(word_value(p[0] == 0 ? 0 : p[0] == 255 ? 1 : 2)); break;
      case 6: {
        // Two signed numbers of equal size: FF FF 05 00 gives "-1,5". With an odd length the last
        // byte is left out.
        const uint32_t half = f.length / 2;
        char text[32];
        std::snprintf(text, sizeof text, "%d,%d", le_signed(p, half), le_signed(p + half, half));
        values->push_back(text_value(text));
        break;
      }
      case 7: {
        std::string text;
        if (!choice_text(p, f.length, f.choices, &text)) return bad();
        values->push_back(text_value(text));
        break;
      }
      // Stored as signed hundredths: the bytes 39 30 are 12345 and give 123.45. The length is
      // tested first because le_signed can't take 0.
      case 8:
      case 9: values->push_back(real_value(f.length ? le_signed(p, f.length) / 100.0 : 0.0)); break;
      default: return bad();
    }
  }
  return Err();
}

// --- Key+: a family of files ---------------------------------------------------------------

class KeyPlusReader final : public FixedReader {
 public:
  KeyPlusReader(std::unique_ptr<ByteSource> source) : FixedReader(kFileKeyPlus, std::move(source)) {}
  Err open(const std::string& path, CompanionFiles* companions);
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;

 private:
  std::string pictures_;            // the pictures companion's name
  std::vector<uint8_t> free_text_;  // the whole free-text companion
};

Err read_whole(ByteSource* source, std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  QB_TRY(source->size(&size));
  // The limit of 256 MiB also keeps the cast to a 32-bit length below from losing bits.
  if (size > 0x10000000) return err_make(1, "flex2");
  bytes->resize(size);
  bool complete = false;
  QB_TRY(source_read_exact(source, bytes->data(), static_cast<uint32_t>(size), 0, &complete));
  // A short read leaves the buffer empty and reports no error. Lookups in it then find nothing,
  // and their callers deal with that.
  bytes->resize(complete ? size : 0);
  return Err();
}

Err KeyPlusReader::open(const std::string& path, CompanionFiles* companions) {
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = leaf.rfind('.');
  // "Sales.key" gives "Sales.kyh" for the extension "kyh". A file name without a dot uses the
  // plain name, such as "Describe".
  const auto companion = [&](const char* plain, const char* extension) {
    return dot == std::string::npos ? std::string(plain) : leaf.substr(0, dot + 1) + extension;
  };
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Just the name is built here; decode puts it into picture references, and the file itself isn't
  // opened.
  pictures_ = dir + companion("Graphics", "kyg");
  std::unique_ptr<ByteSource> describe, free_text, token;
  if (companions) {
    QB_TRY(companions->open(companion("Describe", "kyh"), &describe));
    QB_TRY(companions->open(companion("FreeText", "kye"), &free_text));
  }
  // The field layout is in this companion, so the file can't be read without it. The free-text
  // companion may be absent.
  if (!describe) return bad();
  if (free_text) QB_TRY(read_whole(free_text.get(), &free_text_));
  uint8_t head[80];
  bool complete = false;
  QB_TRY(source_read_exact(describe.get(), head, sizeof head, 0, &complete));
  if (!complete) return bad();
  const uint32_t fields = head[40];
  count_ = static_cast<int16_t>(le(head + 42, 2));
  record_length_ = le(head + 52, 4);
  data_ = 8;
  if (count_ < 0 || record_length_ > 0x1000000) return bad();
  static constexpr FieldType kTypes[15] = {kTypeInteger, kTypeInteger, kTypeReal, kTypeReal, kTypeDate,
                                           kTypeText,    kTypeBoolean, kTypeText, kTypeGraphic, kTypeText,
                                           kTypeText,    kTypeText,    kTypeText, kTypeText,    kTypeText};
  std::vector<uint8_t> tokens;
  bool tokens_read = false;
  for (uint32_t i = 0; i < fields; ++i) {
    uint8_t d[68];
    // The descriptions start at byte 80 and take 68 bytes each, so field 2 is read at 216.
    QB_TRY(source_read_exact(describe.get(), d, sizeof d, 80 + uint64_t{i} * 68, &complete));
    if (!complete) return bad();
    ForeignField f;
    // The name may fill all 36 bytes with no ending zero, hence the bounded length.
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 36));
    f.type_word = d[40];
    f.code = d[41];
    f.type = f.code < 15 ? kTypes[f.code] : 0;
    const int32_t length = static_cast<int16_t>(le(d + 42, 2));
    f.offset = le(d + 44, 4);
    // With every field inside the record, decode has to check just the record's size, once.
    if (length < 0 || uint64_t{f.offset} + static_cast<uint32_t>(length) > record_length_) return bad();
    f.length = static_cast<uint32_t>(length);
    const bool word = f.code <= 4 || f.code == 9;
    // Guards the fixed reads in decode: four bytes for numbers, dates, free-text offsets and
    // points, and one byte for code 6.
    if (f.type && ((word && f.length < 4) || (f.code == 6 && f.length < 1) || (f.code == 13 && f.length < 4)))
      return bad();
    if (f.type && (f.code == 7 || f.code == 10)) {
      // The choice names are loaded when the first choice field turns up, and once for all such
      // fields. If there are none to load, the lists stay empty and decode rejects a record with
      // any bit set.
      if (!tokens_read && companions) {
        QB_TRY(companions->open(companion("Token", "kyt"), &token));
        if (token) QB_TRY(read_whole(token.get(), &tokens));
        tokens_read = true;
      }
      const uint32_t from = le(d + 36, 4);
      // For these codes type_word is the number of choices; for dates decode uses it as flags.
      for (uint32_t c = 0; c < f.type_word; ++c) {
        const uint64_t at = uint64_t{from} + uint64_t{c} * 32;
        // Names that would run past the end are left out, and as later ones lie further on, the
        // loop can stop.
        if (at + 32 > tokens.size()) break;
        const auto* name = reinterpret_cast<const char*>(tokens.data() + at);
        f.choices.emplace_back(name, strnlen(name, 32));
      }
    }
    fields_.push_back(std::move(f));
  }
  return Err();
}

Err KeyPlusReader::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  values->clear();
  if (bytes->size() < record_length_) return bad();
  const uint8_t* r = bytes->data();
  for (const ForeignField& f : fields_) {
    if (!f.type) continue;
    const uint8_t* p = r + f.offset;
    // Starts out null and stays so unless a case below fills it, which is how empty numbers and
    // dates are passed on.
    ForeignValue v;
    switch (f.code) {
      case 0:
      case 1: {
        const uint32_t w = le(p, 4);
        // The lowest 32-bit number is kept as the mark for null.
        if (w != 0x80000000u) v = word_value(static_cast<int32_t>(w));
        break;
      }
      case 2:
      case 3: {
        bool null = false;
        const double real = keyplus_real(le(p, 4), &null);
        if (!null) v = real_value(real);
        break;
      }
      case 4: {
        const uint32_t w = le(p, 4);
        // Day, month and a signed 16-bit year, in that order. With bit 8 of type_word set, 0F 03
        // 5F 00 is day 15, month 3 and year 95, which becomes 1995. Without that bit, a year of 0
        // leaves the value null.
        if (w & 0x7FFFFFFF) {
          int32_t year = static_cast<int16_t>(le(p + 2, 2));
          if ((f.type_word & 8) && year >= 0 && year <= 99) year += 1900;
          if (p[1] <= 12 && p[0] <= 31 && year != 0) {
            v.null = false;
            v.as_text = false;
            v.year = year;
            v.month = p[1];
            v.day = p[0];
          }
        }
        break;
      }
      case 5:
      case 12:
      case 14: v = text_value(text_to_control(p, f.length)); break;
      case 6: v = word_value(p[0] == 0 ? 0 : p[0] == 255 ? 1 : 2); break;
      case 7:
      case 10: {
        std::string text;
        if (!choice_text(p, f.length, f.choices, &text)) return bad();
        v = text_value(text);
        break;
      }
      case 8: {
        const std::string name = text_to_control(p, f.length);
        v = text_value(name.empty() ? std::string() : pictures_ + "@" + name);
        v.content = name.empty() ? 0xAFF : kContentPictureRef;
        break;
      }
      case 9: {
        const uint32_t at = le(p, 4);
        // Offset 0 means no text, and gives an empty value rather than null. Any other offset must
        // lie inside the companion.
        if (at == 0) {
          v = text_value("");
          break;
        }
        if (at >= free_text_.size()) return bad();
        const auto* s = reinterpret_cast<const char*>(free_text_.data() + at);
        // Bounded by the end of the companion, as the last text may lack its ending zero.
        std::string text(s, strnlen(s, free_text_.size() - at));
        for (char& c : text)
          if (c == '\r') c = '\n';
        v = text_value(trimmed(text));
        break;
      }
      case 11: {
        std::string text;
        // Each entry takes 12 bytes, of which the first eight are used: the two ends of a range.
        // The pairs 3, 3 and 5, 8 give "3, 5-8"; a pair of zeros is an empty entry.
        for (uint32_t at = 0; at + 12 <= f.length; at += 12) {
          const auto a = static_cast<int32_t>(le(p + at, 4)), b = static_cast<int32_t>(le(p + at + 4, 4));
          if (a == 0 && b == 0) continue;
          char one[32];
          if (a == b) std::snprintf(one, sizeof one, "%d", a);
          else std::snprintf(one, sizeof one, "%d-%d", a, b);
          if (!text.empty()) text += ", ";
          text += one;
        }
        v = text_value(text);
        break;
      }
      case 13: {
        // Two signed 16-bit numbers: 0A 00 FE FF gives "(10,-2)".
        char text[32];
        std::snprintf(text, sizeof text, "(%d,%d)", static_cast<int16_t>(le(p, 2)), static_cast<int16_t>(le(p + 2, 2)));
        v = text_value(text);
        break;
      }
      default: return bad();
    }
    values->push_back(std::move(v));
  }
  return Err();
}

}  // namespace

// Decodes a single-precision number and rounds it to a short decimal, so that a stored 0.1 comes
// out as 0.1 and not as 0.10000000149.
double keyplus_real(uint32_t word, bool* null_out) {
  *null_out = word == 0xFEFFF023u;
  const uint32_t exponent = (word >> 23) & 0xFF;
  // The null mark would otherwise decode as a very large number, so it's tested first. An exponent
  // of 0 gives a plain 0 that isn't null.
  if (*null_out || exponent == 0) return 0;
  // 0x800000 is the leading bit that the format leaves out. The 150 is the exponent's bias of 127
  // plus the 23 fraction bits, which are treated here as whole.
  const double v = std::ldexp(static_cast<double>((word & 0x7FFFFF) + 0x800000), static_cast<int>(exponent) - 150);
  // k is the power of ten of the last digit kept, which leaves six or seven significant digits.
  // For 0.1 the logarithm is about -1, and -7.7 rounds up to -7; for 1234 it is about 3.09, and k
  // is -3. The sign isn't in v yet, so the logarithm is defined.
  const int k = static_cast<int>(std::ceil(std::log10(v) - 6.7));
  double r;
  if (k < 0) {
    const double scale = std::pow(10.0, -k);
    // For 0.1 this is floor(1000000.0149 + 0.5) / 10000000, which is 0.1. Dividing by a whole
    // power of ten avoids the inexact factor 0.0000001.
    r = std::floor(v * scale + 0.5) / scale;
  } else {
    const double scale = std::pow(10.0, k);
    r = std::floor(v / scale + 0.5) * scale;
  }
  return (word & 0x80000000u) ? -r : r;
}

// Lists the same types that foreign_open handles; a new type has to be added to both.
bool foreign_type(int32_t type) {
  switch (type) {
    case kFileDataKing: case kFileOurFacts: case kFileQuest: case kFileQuestD: case kFileGrass:
    case kFileDataCard: case kFileBrindle: case kFileKey: case kFileKeyPlus: case kFileJnDb:
      return true;
    default:
      return false;
  }
}

// Takes over the source. reader_out is cleared first and set after open has succeeded, so a
// failure leaves it null, not holding a half-opened reader. The companions matter just for Key+
// and the subfile just for Key.
Err foreign_open(int32_t type, std::unique_ptr<ByteSource> source, const std::string& path,
                 CompanionFiles* companions, int32_t subfile, std::unique_ptr<ForeignReader>* reader_out) {
  reader_out->reset();
  switch (type) {
    case kFileDataKing: case kFileOurFacts: case kFileQuest: case kFileQuestD: {
      auto r = std::make_unique<SequentialReader>(type, std::move(source));
      QB_TRY(r->open());
      *reader_out = std::move(r);
      return Err();
    }
    case kFileGrass: {
      auto r = std::make_unique<GrassReader>(std::move(source));
      QB_TRY(r->open());
      *reader_out = std::move(r);
      return Err();
    }
    case kFileDataCard: case kFileBrindle: {
      auto r = std::make_unique<CardReader>(type, std::move(source));
      QB_TRY(r->open());
      *reader_out = std::move(r);
      return Err();
    }
    case kFileKey: {
      auto r = std::make_unique<KeyReader>(type, std::move(source));
      QB_TRY(r->open(subfile));
      *reader_out = std::move(r);
      return Err();
    }
    case kFileKeyPlus: {
      auto r = std::make_unique<KeyPlusReader>(std::move(source));
      QB_TRY(r->open(path, companions));
      *reader_out = std::move(r);
      return Err();
    }
    // This reader is opened and handed over by its own function, which gets the path as well.
    case kFileJnDb: return jndb_open_reader(std::move(source), path, reader_out);
    default: return err_bad_type(type);
  }
}

}  // namespace qb::transfer
