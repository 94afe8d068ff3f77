/*
 * Reads a database made of a header and equal-sized blocks, with one record to a block. Opening
 * checks the header, follows two chains of blocks for the record index and the field descriptions,
 * turns the descriptions into fields, form frames and sort keys, and then reads the record blocks
 * to settle the number types. After that a record number leads through the index to a block, from
 * which decoding cuts the text of each field. All of this rests on the block size and count
 * checked at the start.
 */
#include "transfer/jndb_format.h"

#include <algorithm>
#include <cstring>

#include "storage/remote/request_link.h"
#include "transfer/import_table.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

// Put together byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters.
uint32_t word_at(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Callers work out coordinates in 64 bits and limit them here, as extreme numbers in a file would
// otherwise wrap.
int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

constexpr int kBackground[16] = {7, 7, 7, 7, 0, 0, 0, 0, 0, 7, 0, 0, 7, 0, 7, 7};

// An empty string counts as blank, which lets the number tests accept a value with nothing after
// its digits.
bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// A whole decimal number: spaces, an optional sign, digits, spaces.
bool whole_number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // At least one digit is needed: " -12 " passes, while "-" and "12a" fail.
  return i > digits && blank(s.substr(i));
}

// A decimal number with an optional fraction and exponent.
bool any_number(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." pass but "." does
  // not.
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    const size_t from = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // An exponent without digits is not consumed, so the "e" of "12e" remains and fails the blank
    // test.
    if (j > from) i = j;
  }
  return blank(s.substr(i));
}

class JndbFile final : public JndbReader {
 public:
  explicit JndbFile(std::unique_ptr<ByteSource> source) : JndbReader(kFileJnDb), source_(std::move(source)) {}
  Err open(const std::string& path);
  Err read_record(int32_t n, std::vector<uint8_t>* bytes) override;
  Err decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) override;
  const std::vector<JndbFrame>& form() const override { return form_; }
  const std::vector<JndbSortKey>& sort_order() const override { return sort_; }
  const std::string& title() const override { return title_; }

 private:
  Err bad_file() const { return err_make(0x81A02, "ErBadFile", path_.c_str()); }
  Err read_block(uint32_t block, std::vector<uint8_t>* bytes);
  Err read_chain(int32_t first, std::vector<uint8_t>* data);
  Err build_fields(const std::vector<uint8_t>& descriptions, uint32_t count);
  Err refine_types();
  std::string value_text(const uint8_t* block, uint32_t offset) const;

  std::unique_ptr<ByteSource> source_;
  std::string path_;
  uint8_t header_[kJndbHeaderBytes] = {};
  uint32_t block_size_ = 0, blocks_ = 0;
  std::vector<uint32_t> index_;
  std::vector<JndbFrame> form_;
  std::vector<JndbSortKey> sort_;
  std::vector<uint32_t> ids_;  // description id of each typed field
  std::string title_;
};

// Blocks follow the header directly. The offset is worked out in 64 bits, and a block that is cut
// short counts as a damaged file.
Err JndbFile::read_block(uint32_t block, std::vector<uint8_t>* bytes) {
  if (block >= blocks_) return bad_file();
  bytes->resize(block_size_);
  bool complete = false;
  QB_TRY(source_read_exact(source_.get(), bytes->data(), block_size_,
                           kJndbHeaderBytes + uint64_t{block} * block_size_, &complete));
  return complete ? Err() : bad_file();
}

// The last word of a block is the number of the next, and a negative one ends the chain. The links
// are left out of the joined data, so a description may run across blocks. A negative first block
// gives empty data and no error.
Err JndbFile::read_chain(int32_t first, std::vector<uint8_t>* data) {
  data->clear();
  std::vector<uint8_t> block;
  uint32_t visited = 0;
  for (int32_t b = first; b >= 0;) {
    if (++visited > blocks_) return bad_file();  // a chain can hold each block once
    QB_TRY(read_block(static_cast<uint32_t>(b), &block));
    data->insert(data->end(), block.begin(), block.end() - 4);
    b = static_cast<int32_t>(word_at(block.data() + block_size_ - 4));
  }
  return Err();
}

Err JndbFile::open(const std::string& path) {
  path_ = path;
  bool complete = false;
  QB_TRY(source_read_exact(source_.get(), header_, kJndbHeaderBytes, 0, &complete));
  if (!complete || word_at(header_) != kJndbMagic) return bad_file();
  uint64_t length = 0;
  QB_TRY(source_->size(&length));
  blocks_ = word_at(header_ + 32);
  block_size_ = word_at(header_ + 36);
  // A block must hold its link and at least one word more. Holding the block count to the file's
  // real length also limits the memory that refine_types needs for its marks.
  if (block_size_ < 8 || block_size_ > 0x1000000 ||
      kJndbHeaderBytes + uint64_t{blocks_} * block_size_ > length)
    return bad_file();
  const uint32_t records = word_at(header_ + 40);
  const uint32_t descriptions = word_at(header_ + 44);
  const char* title = reinterpret_cast<const char*>(header_ + 52);
  // The title may fill all 48 bytes with no closing zero.
  title_.assign(title, strnlen(title, 48));
  std::vector<uint8_t> chain;
  QB_TRY(read_chain(static_cast<int32_t>(word_at(header_ + 132)), &chain));
  if (records > 0x7FFFFFFF || chain.size() / 4 < records) return bad_file();
  index_.resize(records);
  for (uint32_t i = 0; i < records; ++i) {
    index_[i] = word_at(chain.data() + i * 4) & 0x7FFFFFFF;
    // Checked once here, so that refine_types can use the entries to index its marks directly.
    if (index_[i] >= blocks_) return bad_file();
  }
  count_ = static_cast<int32_t>(records);
  QB_TRY(read_chain(static_cast<int32_t>(word_at(header_ + 136)), &chain));
  QB_TRY(build_fields(chain, descriptions));
  return refine_types();
}

// A description is five words and a zero-ended label, padded to a multiple of 4 bytes. One with a
// width gives a field and a value frame; one with a label gives a label frame. Frames refer to
// each other by position in form_, so they may only be appended.
Err JndbFile::build_fields(const std::vector<uint8_t>& d, uint32_t count) {
  const auto h = [&](int at) { return static_cast<int32_t>(word_at(header_ + at)); };
  const int64_t column_origin = h(24), row_origin = h(28);
  if (row_origin == 0) {
    JndbFrame title;
    title.kind = JndbFrame::kTitle;
    title.x1 = clamp32(int64_t{h(16)} * 400);
    title.y0 = -19200;
    title.foreground = 3;
    title.mode = 1;
    title.text = title_;
    form_.push_back(title);
  }
  uint32_t value_offset = 0;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 20 > d.size()) return bad_file();
    const uint8_t* p = d.data() + at;
    const uint32_t id = word_at(p), width = word_at(p + 12), flags = word_at(p + 16);
    const int64_t column = static_cast<int32_t>(word_at(p + 4)), row = static_cast<int32_t>(word_at(p + 8));
    const auto* label = reinterpret_cast<const char*>(p + 20);
    const size_t label_length = strnlen(label, d.size() - at - 20);
    // The label's closing zero must lie inside the data as well.
    if (at + 20 + label_length >= d.size()) return bad_file();
    // A label of 5 characters takes 8 bytes with its zero and padding, so the next description
    // starts 28 bytes on.
    at += 20 + ((label_length + 1 + 3) & ~size_t{3});
    const std::string text(label, label_length);
    const int32_t x = clamp32((column - column_origin) * 400);
    // Rows count downwards but y grows upwards: with an origin of 0, row 5 has its top at -2000.
    const int32_t top = clamp32((-row_origin - row) * 400);
    int value_frame = -1;
    if (width > 0) {
      if (width > block_size_) return bad_file();
      ForeignField f;
      f.name = text;
      const bool integer = flags & 1, date = flags & 0x80;
      // Both bits together, or neither, give Text. Integer is provisional until refine_types has
      // seen the values.
      f.type = integer && !date ? kTypeInteger : date && !integer ? kTypeDate : kTypeText;
      f.offset = value_offset;
      f.length = width;
      // Values lie one after another in description order. An offset that would pass the block
      // stops at its end, where value_text finds an empty value.
      value_offset = value_offset + width > block_size_ ? block_size_ : value_offset + width;
      fields_.push_back(f);
      ids_.push_back(id);
      JndbFrame v;
      v.kind = JndbFrame::kValue;
      v.x0 = x;
      v.x1 = clamp32(int64_t{x} + int64_t{width} * 6400);
      v.y1 = top;
      v.y0 = clamp32(int64_t{top} - 14400);
      v.foreground = static_cast<int>((flags >> 3) & 15);
      v.background = kBackground[v.foreground];
      v.mode = 2;
      v.justification = static_cast<int>((flags >> 1) & 3);
      v.field = static_cast<int>(fields_.size() - 1);
      value_frame = static_cast<int>(form_.size());
      form_.push_back(v);
    }
    if (!text.empty()) {
      JndbFrame l;
      l.kind = JndbFrame::kLabel;
      l.foreground = 1;
      l.text = text;
      l.y1 = top;
      l.y0 = clamp32(int64_t{top} - 14400);
      // A label with a value shares its x. One without moves left by its length plus one: 4
      // characters give x - 32000.
      l.x0 = l.x1 = value_frame >= 0 ? x : clamp32(int64_t{x} - int64_t(label_length + 1) * 6400);
      l.mode = value_frame >= 0 ? 3 : 0;
      l.style_flags = 1;
      // The label is appended just below, so the present size is its position.
      if (value_frame >= 0) form_[static_cast<size_t>(value_frame)].label = static_cast<int>(form_.size());
      form_.push_back(l);
    }
  }
  // Done last, so that frames whose edges met through clamping are flagged too.
  for (JndbFrame& f : form_) {
    if (f.x0 == f.x1) f.style_flags |= 1;
    if (f.y0 == f.y1) f.style_flags |= 2;
  }
  for (int key : {100, 108}) {
    for (size_t i = 0; i < ids_.size(); ++i) {
      // An id that matches no field with a width adds no sort key.
      if (ids_[i] != word_at(header_ + key)) continue;
      sort_.push_back({static_cast<int>(i), (word_at(header_ + key + 4) & 1) ? 9 : 1});
      break;
    }
  }
  return Err();
}

// The text ends at the first byte below 32 or at the end of the block; the field's width is not
// consulted.
std::string JndbFile::value_text(const uint8_t* block, uint32_t offset) const {
  size_t end = offset;
  while (end < block_size_ && block[end] >= 32) ++end;
  return std::string(reinterpret_cast<const char*>(block + offset), end - offset);
}

Err JndbFile::refine_types() {
  if (std::none_of(fields_.begin(), fields_.end(), [](const ForeignField& f) { return f.type == kTypeInteger; }))
    return Err();
  // Every block that holds a record, once, in block order.
  std::vector<bool> marked(blocks_, false);
  // Records that share a block mark it once, so it is read once.
  for (uint32_t b : index_) marked[b] = true;
  std::vector<uint8_t> block;
  for (uint32_t b = 0; b < blocks_; ++b) {
    if (!marked[b]) continue;
    // The scan reads the whole file: its progress shows, and Escape stops
    // the open.
    QB_TRY(request_escape_poll(static_cast<int>(uint64_t{b} * 100 / blocks_)));
    QB_TRY(read_block(b, &block));
    for (ForeignField& f : fields_) {
      if (f.type != kTypeInteger && f.type != kTypeReal) continue;
      const std::string v = value_text(block.data(), f.offset);
      if (blank(v)) continue;
      // Types only widen. "12.5" turns Integer into Real and stays there; "n/a" falls through both
      // lines to Text. Blank values were skipped above, as they say nothing about the type.
      if (f.type == kTypeInteger && !whole_number(v)) f.type = kTypeReal;
      if (f.type == kTypeReal && !any_number(v)) f.type = kTypeText;
    }
  }
  QB_TRY(request_escape_poll(100));
  return request_escape_poll(101);
}

Err JndbFile::read_record(int32_t n, std::vector<uint8_t>* bytes) {
  if (n < 0 || n >= count_) return bad_file();
  return read_block(index_[static_cast<size_t>(n)], bytes);
}

Err JndbFile::decode(std::vector<uint8_t>* bytes, std::vector<ForeignValue>* values) {
  values->clear();
  // The field offsets were limited by the block size, so a shorter buffer could be read past its
  // end.
  if (bytes->size() < block_size_) return bad_file();
  for (const ForeignField& f : fields_) {
    ForeignValue v;
    // An empty value is passed on as empty text, not as null.
    v.null = false;
    v.text = value_text(bytes->data(), f.offset);
    values->push_back(std::move(v));
  }
  return Err();
}

}  // namespace

Err jndb_open_reader(std::unique_ptr<ByteSource> source, const std::string& path,
                     std::unique_ptr<ForeignReader>* reader_out) {
  auto r = std::make_unique<JndbFile>(std::move(source));
  // If opening fails, the reader and the source it owns are freed, and reader_out is left as it
  // was.
  QB_TRY(r->open(path));
  *reader_out = std::move(r);
  return Err();
}

}  // namespace qb::transfer
