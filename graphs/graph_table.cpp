#include "graphs/graph_table.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/base/bytes.h"
#include "host/text/c_locale.h"
#include "host/services/message_box.h"
#include "host/text/messages.h"
#include "host/text/territory.h"
#include "graphs/layer.h"

namespace qb::graphs {

// Node layout (every node 32 bytes, offsets from the block's start):
//   +0 next, +4 value kind, +8 payload (double; or text offset and length;
//   or identity word), then per node type:
//   row / category:  +16 head of cells, +20 cell count, +24 position
//   cell:            +16 total (double), +24 contribution count
//   interned value:  +16 own offset, +20 sequence number, +24 use count
// The block begins with 4 unused bytes and the three list heads.
namespace {
constexpr uint32_t kNode = 32;
constexpr uint32_t kRowsHead = 4, kCategoriesHead = 8, kInternedHead = 12, kHeader = 16;
constexpr uint32_t kSlack = 4096;
// More pre-created bins than a chart could show is a fault of the numbers.
constexpr int64_t kMaxBins = 10000;

bool numeric(int32_t kind) { return kind == 1 || kind == 2; }
bool mode_bits(uint32_t mode) { return (mode & 0xC) != 0; }
}  // namespace

bool GraphBins::empty() const {
  // Finiteness first: comparing a NaN would raise the invalid-operation flag.
  if (fixed) return !std::isfinite(start) || !std::isfinite(width) || !(width > 0) || count < 1;
  if (ranges.size() < 2) return true;
  for (double d : ranges)
    if (!std::isfinite(d)) return true;
  return false;
}

namespace {
// The number text of a field with the spaces around it passed over, or
// false when the field holds no decimal number.
bool number_span(const char* text, size_t length, size_t* from, size_t* to) {
  if (!text) return false;
  size_t i = 0;
  while (i < length && text[i] == ' ') i++;
  size_t end = length;
  while (end > i && text[end - 1] == ' ') end--;
  if (i >= end || end - i > 200) return false;
  // Decimal form only: the C library would also take hexadecimal, "inf"
  // and "nan", which here are words.
  auto digit = [&](size_t k) { return k < end && text[k] >= '0' && text[k] <= '9'; };
  size_t k = i, digits = 0;
  if (text[k] == '+' || text[k] == '-') k++;
  while (digit(k)) k++, digits++;
  if (k < end && text[k] == '.') {
    k++;
    while (digit(k)) k++, digits++;
  }
  if (digits == 0) return false;
  if (k < end && (text[k] == 'e' || text[k] == 'E')) {
    size_t e = k + 1;
    if (e < end && (text[e] == '+' || text[e] == '-')) e++;
    if (!digit(e)) return false;
    while (digit(e)) e++;
    k = e;
  }
  if (k != end) return false;
  *from = i, *to = end;
  return true;
}
}  // namespace

bool graph_number_form(const char* text, size_t length) {
  size_t from = 0, to = 0;
  return number_span(text, length, &from, &to);
}

bool graph_read_number(const char* text, size_t length, double* out) {
  size_t from = 0, to = 0;
  if (!number_span(text, length, &from, &to)) return false;
  // The common case converts without the C library's locale switch; what
  // it leaves (values out of range) goes to strtod, which saturates them.
  const char* first = text + from + (text[from] == '+');
  const std::from_chars_result r = std::from_chars(first, text + to, *out);
  if (r.ec == std::errc() && r.ptr == text + to) return true;
  char buf[256];
  std::memcpy(buf, text + from, to - from);
  buf[to - from] = 0;
  CLocaleScope c_locale;
  *out = std::strtod(buf, nullptr);
  return true;
}

GraphTable::~GraphTable() { clear(); }

void GraphTable::clear() {
  flex_free(&block_).ignore();
  index_.clear();
  used_ = 0;
  row_count_ = max_cells_ = interned_count_ = category_count_ = mode_ = records_ = 0;
  key_min_ = key_max_ = total_min_ = total_max_ = 0;
}

Err GraphTable::reset() {
  clear();
  QB_TRY(flex_alloc(kHeader + kSlack, &block_));
  std::memset(block_.bytes(), 0, kHeader);
  used_ = kHeader;
  return Err();
}

Err GraphTable::reserve(uint32_t bytes, uint32_t* offset) {
  if (bytes == kNode) nodes_++;
  long size = flex_size(&block_);
  if (static_cast<long>(used_) + bytes > size) {
    long want = static_cast<long>(used_) + bytes + kSlack;
    if (want > 0x7FFF0000L) return err_make(1, "flex2");
    QB_TRY(flex_realloc(want, &block_));
  }
  *offset = used_;
  std::memset(block_.bytes() + used_, 0, bytes);
  used_ += bytes;
  return Err();
}

GraphTable::Value GraphTable::read_value(uint32_t at) const {
  const char* p = block_.bytes() + at;
  Value v;
  v.kind = get_le32s(p + 4);
  if (numeric(v.kind)) v.number = get_le_double(p + 8);
  if (v.kind == 3) v.text = get_le32(p + 8), v.length = get_le32(p + 12);
  if (v.kind == 5) v.identity = get_le32(p + 8);
  return v;
}

void GraphTable::write_value(uint32_t at, const Value& v) {
  char* p = block_.bytes() + at;
  put_le32(p + 4, static_cast<uint32_t>(v.kind));
  put_le64(p + 8, 0);
  if (numeric(v.kind)) put_le_double(p + 8, v.number);
  if (v.kind == 3) put_le32(p + 8, v.text), put_le32(p + 12, v.length);
  if (v.kind == 5) put_le32(p + 8, v.identity);
}

Err GraphTable::make_value(int32_t kind, const GraphFieldText& field, Value* out) {
  *out = Value();
  out->kind = kind;
  if (numeric(kind)) {
    double d = 0;
    if (!graph_read_number(field.text, field.length, &d)) d = 0;  // as the C library reads a word: 0
    if (!std::isfinite(d)) return err_make(1, "ArithC");
    out->number = d;
  } else if (kind == 3) {
    // The text is copied into the block so that keys never point outside it.
    uint32_t at = 0;
    uint32_t n = field.text ? static_cast<uint32_t>(field.length) : 0;
    if (field.length > 0x10000000) return err_make(1, "flex2");
    QB_TRY(reserve(n + 1, &at));
    if (n) std::memcpy(block_.bytes() + at, field.text, n);
    out->text = at;
    out->length = n;
  } else if (kind == 5) {
    out->identity = field.identity;
  } else {
    out->kind = 0;
  }
  return Err();
}

int32_t GraphTable::compare(const Value& a, const Value& b, bool* mismatch) const {
  *mismatch = false;
  if (numeric(a.kind) && numeric(b.kind)) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  if (a.kind != b.kind) {
    *mismatch = true;
    return 0;
  }
  if (a.kind == 3)
    return territory_collate(territory_current(), block_.bytes() + a.text, a.length, block_.bytes() + b.text,
                             b.length);
  if (a.kind == 5) return a.identity == b.identity ? 0 : 1;
  return 0;
}

std::string GraphTable::index_key(uint32_t head_at, const Value& v) const {
  std::string key(reinterpret_cast<const char*>(&head_at), 4);
  if (numeric(v.kind)) {
    double d = v.number == 0 ? 0.0 : v.number;  // -0 and 0 are one key
    key += 'N';
    key.append(reinterpret_cast<const char*>(&d), 8);
  } else if (v.kind == 3) {
    // Collation compares folded characters by a weight permutation, so two
    // texts collate equal exactly when their folded forms are equal.
    const uint8_t* fold = territory_casefold_table(territory_current());
    key += 'T';
    const uint8_t* t = reinterpret_cast<const uint8_t*>(block_.bytes() + v.text);
    for (uint32_t i = 0; i < v.length; i++) key += static_cast<char>(fold[t[i]]);
  } else if (v.kind == 5) {
    key += 'I';
    key.append(reinterpret_cast<const char*>(&v.identity), 4);
  } else {
    key += '0';
  }
  return key;
}

Err GraphTable::intern(const Value& v, uint32_t* entry) {
  std::string key = index_key(0, v);
  if (auto it = index_.find(key); it != index_.end()) {
    char* p = block_.bytes() + it->second;
    put_le32(p + 24, get_le32(p + 24) + 1);
    *entry = it->second;
    return Err();
  }
  bool mismatch = false;
  for (uint32_t at = get_le32(block_.bytes() + kInternedHead); at; at = get_le32(block_.bytes() + at)) {
    Value w = read_value(at);
    bool m = false;
    if (compare(v, w, &m) == 0) {
      if (m) mismatch = true;
      char* p = block_.bytes() + at;
      put_le32(p + 24, get_le32(p + 24) + 1);
      *entry = at;
      if (mismatch) message_box(msgs_lookup("Type mismatch"));
      return Err();
    }
  }
  uint32_t at = 0;
  QB_TRY(reserve(kNode, &at));
  write_value(at, v);
  char* p = block_.bytes() + at;
  put_le32(p + 16, at);
  put_le32(p + 20, static_cast<uint32_t>(interned_count_++));
  put_le32(p + 24, 1);
  if (interned_tail_)
    put_le32(block_.bytes() + interned_tail_, at);
  else
    put_le32(block_.bytes() + kInternedHead, at);
  interned_tail_ = at;
  *entry = at;
  index_[key] = at;
  return Err();
}

// False when an explicit list drops the value.
bool GraphTable::bin(const GraphBins* bins, bool whole, Value* v) const {
  (void)whole;
  if (!bins || bins->empty() || !numeric(v->kind)) return true;
  double x = v->number;
  if (bins->fixed) {
    double pos = std::floor((x - bins->start) / bins->width);
    double i = pos < 0 ? 0 : pos > bins->count - 1 ? bins->count - 1 : pos;
    v->number = bins->start + i * bins->width + bins->width / 2;
    return true;
  }
  size_t n = bins->ranges.size() / 2;
  // The last range whose low end is not above the value.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (bins->ranges[2 * mid] <= x)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return false;
  double low = bins->ranges[2 * (lo - 1)], high = bins->ranges[2 * (lo - 1) + 1];
  if (!(low <= x && x < high)) return false;
  v->number = (low + high) / 2;
  return true;
}

// Finds the node equal to `key` in the list whose head word is at `head_at`,
// or inserts one.  Numeric keys keep the list ascending (`descending`
// false) or descending; other keys are appended, or prepended when
// `descending` (the final reversal then gives arrival order).
Err GraphTable::find_or_insert(uint32_t head_at, const Value& key, uint32_t node_size, bool descending,
                               uint32_t* node, bool* created) {
  *created = false;
  std::string index = index_key(head_at, key);
  if (auto it = index_.find(index); it != index_.end()) {
    *node = it->second;
    return Err();
  }
  uint32_t link = head_at;  // offset of the word that points at `at`
  bool ordered = numeric(key.kind);
  for (uint32_t at = get_le32(block_.bytes() + link); at; at = get_le32(block_.bytes() + link)) {
    Value w = read_value(at);
    bool m = false;
    int32_t c = compare(key, w, &m);
    if (c == 0) {
      if (m) message_box(msgs_lookup("Type mismatch"));
      *node = at;
      return Err();
    }
    if (ordered && (descending ? c > 0 : c < 0)) break;
    if (!ordered && descending) {
      // Keep searching for a hit, but the insertion point stays the head.
    }
    link = at;
  }
  if (!ordered && descending) link = head_at;
  uint32_t at = 0;
  QB_TRY(reserve(node_size, &at));
  write_value(at, key);
  char* p = block_.bytes() + at;
  put_le32(p, get_le32(block_.bytes() + link));
  put_le32(block_.bytes() + link, at);
  *node = at;
  *created = true;
  index_[index] = at;
  return Err();
}

Err GraphTable::accumulate(const GraphFieldText& primary, const GraphFieldText& secondary,
                           const GraphFieldText& value, bool counted) {
  if (!block_.bytes()) QB_TRY(reset());
  // Key texts are copied into the block; when the record made no node they
  // are not needed, and the block takes the space back.
  uint32_t mark = used_, nodes = nodes_;
  Err e = accumulate_one(primary, secondary, value, counted);
  if (!e && nodes_ == nodes) used_ = mark;
  return e;
}

Err GraphTable::accumulate_one(const GraphFieldText& primary, const GraphFieldText& secondary,
                               const GraphFieldText& value, bool counted) {
  records_++;
  Value v1, v2;
  QB_TRY(make_value(spec_.primary_kind, primary, &v1));
  QB_TRY(make_value(spec_.secondary_kind, secondary, &v2));
  if (!bin(spec_.primary_bins, spec_.primary_whole, &v1)) return Err();
  if (!bin(spec_.secondary_bins, spec_.secondary_whole, &v2)) return Err();
  if (numeric(v1.kind) && !std::isfinite(v1.number)) return err_make(1, "ArithC");
  if (numeric(v2.kind) && !std::isfinite(v2.number)) return err_make(1, "ArithC");

  bool by_primary = (spec_.flags & 2) && spec_.secondary_kind != 0;
  bool intern_row = mode_bits(spec_.mode);
  // The key that is interned is the secondary value when the primary is the
  // row key and cells are interned, and so on: find which one it is.
  bool v2_is_row = !by_primary;
  bool v2_interned = intern_row ? v2_is_row : !v2_is_row;
  uint32_t entry = 0;
  if (v1.kind == 0) {
    // No primary field: number the records, per category of the other key
    // when that one is interned.
    if (v2_interned && v2.kind != 0) QB_TRY(intern(v2, &entry));
    double n = (entry && spec_.secondary_kind != 5) ? get_le32s(block_.bytes() + entry + 24) - 1 : records_;
    v1.kind = 1;
    v1.number = n;
    if (!v2_interned) QB_TRY(intern(v1, &entry));
  } else {
    const Value& to_intern = v2_interned ? v2 : v1;
    if (to_intern.kind != 0) QB_TRY(intern(to_intern, &entry));
  }
  Value row_key = by_primary ? v1 : v2;
  Value cell_key = by_primary ? v2 : v1;

  uint32_t row = 0;
  bool created = false;
  QB_TRY(find_or_insert(kRowsHead, row_key, kNode, false, &row, &created));

  bool positioned = false;
  if (mode_bits(spec_.mode) && v1.kind == 3) {
    uint32_t cat = 0;
    QB_TRY(find_or_insert(kCategoriesHead, v1, kNode, false, &cat, &created));
    if (created) put_le32(block_.bytes() + cat + 24, static_cast<uint32_t>(category_count_++));
    cell_key = Value();
    cell_key.kind = 1;
    cell_key.number = get_le32s(block_.bytes() + cat + 24);
    positioned = true;
  }

  double amount = 1;
  if (spec_.value_field) {
    if (!graph_read_number(value.text, value.length, &amount)) amount = 0;
    if (!std::isfinite(amount)) return err_make(1, "ArithC");
  }

  uint32_t cell = 0;
  if (spec_.value_field && mode_bits(spec_.mode) && (!spec_.primary_bins || spec_.primary_bins->empty()) &&
      !positioned) {
    if (!counted) return Err();
    // One cell per record, at the head of the row, with no search.
    QB_TRY(reserve(kNode, &cell));
    write_value(cell, cell_key);
    char* r = block_.bytes() + row;
    char* c = block_.bytes() + cell;
    put_le32(c, get_le32(r + 16));
    put_le32(r + 16, cell);
    put_le32(r + 20, get_le32(r + 20) + 1);
    put_le_double(c + 16, amount);
    put_le32(c + 24, 1);
    return Err();
  }
  QB_TRY(find_or_insert(row + 16, cell_key, kNode, true, &cell, &created));
  char* r = block_.bytes() + row;
  char* c = block_.bytes() + cell;
  if (created) put_le32(r + 20, get_le32(r + 20) + 1);
  int32_t n = get_le32s(c + 24) + 1;
  put_le32(c + 24, static_cast<uint32_t>(n));
  if (spec_.value_field) {
    if (counted) {
      double total = get_le_double(c + 16) + amount;
      if (!std::isfinite(total)) return err_make(1, "ArithC");
      put_le_double(c + 16, total);
      if (n == 2) mode_ = spec_.averaging_mode;
    } else {
      put_le32(c + 24, static_cast<uint32_t>(n - 1));
    }
  } else if (counted) {
    put_le_double(c + 16, get_le_double(c + 16) + 1);
  }
  return Err();
}

Err GraphTable::finish() {
  double kmin = HUGE_VAL, kmax = -HUGE_VAL, tmin = HUGE_VAL, tmax = -HUGE_VAL;
  row_count_ = 0;
  max_cells_ = 0;
  for (uint32_t row = first_row(); row; row = next(row)) {
    char* r = block_.bytes() + row;
    put_le32(r + 24, static_cast<uint32_t>(row_count_++));
    uint32_t reversed = 0;
    int32_t cells = 0;
    for (uint32_t cell = get_le32(r + 16); cell;) {
      char* c = block_.bytes() + cell;
      uint32_t following = get_le32(c);
      if (mode_bits(spec_.mode)) {
        Value k = read_value(cell);
        if (numeric(k.kind)) kmin = std::fmin(kmin, k.number), kmax = std::fmax(kmax, k.number);
      }
      double total = get_le_double(c + 16);
      int32_t n = get_le32s(c + 24);
      if (mode_ == 2 && n > 0) {
        total /= n;
        put_le_double(c + 16, total);
      }
      if (!std::isfinite(total)) return err_make(1, "ArithC");
      tmin = std::fmin(tmin, total);
      tmax = std::fmax(tmax, total);
      put_le32(c, reversed);
      reversed = cell;
      cells++;
      cell = following;
    }
    put_le32(r + 16, reversed);
    put_le32(r + 20, static_cast<uint32_t>(cells));
    if (cells > max_cells_) max_cells_ = cells;
  }
  if (kmax < kmin) kmin = kmax = 0;
  if (tmax < tmin) tmin = tmax = 0;
  key_min_ = kmin, key_max_ = kmax, total_min_ = tmin, total_max_ = tmax;
  return Err();
}

Err GraphTable::gather(const GraphGatherSpec& spec, GraphRecordWalk walk, void* context) {
  // The caller's floating-point flags are kept; ours are tested at the end.
  std::fexcept_t saved;
  fegetexceptflag(&saved, FE_ALL_EXCEPT);
  feclearexcept(FE_ALL_EXCEPT);
  auto body = [&]() -> Err {
    QB_TRY(reset());
    spec_ = spec;
    interned_tail_ = 0;
    // Pre-create the categories of the binned axis, so that empty bins exist.
    bool secondary = mode_bits(spec.mode) || ((spec.flags & 2) && spec.secondary_kind != 0);
    const GraphBins* bins = secondary ? spec.secondary_bins : spec.primary_bins;
    int32_t kind = secondary ? spec.secondary_kind : spec.primary_kind;
    bool whole = secondary ? spec.secondary_whole : spec.primary_whole;
    if (bins && !bins->empty() && numeric(kind)) {
      int64_t n = bins->fixed ? bins->count : static_cast<int64_t>(bins->ranges.size() / 2);
      if (n > kMaxBins) return err_make(1, "ArithG");
      for (int64_t i = 0; i < n; i++) {
        double low, high;
        if (bins->fixed) {
          low = bins->start + static_cast<double>(i) * bins->width;
          high = low + bins->width;
        } else {
          low = bins->ranges[2 * i];
          high = bins->ranges[2 * i + 1];
        }
        if (!std::isfinite(low) || !std::isfinite(high)) return err_make(1, "ArithC");
        if (whole && !(std::ceil(low) < high)) continue;
        Value v;
        v.kind = kind;
        v.number = bins->fixed ? low + bins->width / 2 : (low + high) / 2;
        if (!std::isfinite(v.number)) return err_make(1, "ArithC");
        uint32_t entry = 0;
        QB_TRY(intern(v, &entry));
      }
    }
    if (walk) QB_TRY(walk(context, this));
    return finish();
  };
  Err e = body();
  bool trapped = fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
  fesetexceptflag(&saved, FE_ALL_EXCEPT);
  if (e) return e;
  if (trapped) return err_make(1, "ArithC");
  return Err();
}

int32_t GraphTable::first_interned_kind() const {
  uint32_t at = first_interned();
  return at ? get_le32s(block_.bytes() + at + 4) : 0;
}

uint32_t GraphTable::first_row() const { return block_.bytes() ? get_le32(block_.bytes() + kRowsHead) : 0; }
uint32_t GraphTable::first_interned() const {
  return block_.bytes() ? get_le32(block_.bytes() + kInternedHead) : 0;
}
uint32_t GraphTable::next(uint32_t node) const { return get_le32(block_.bytes() + node); }
uint32_t GraphTable::row_first_cell(uint32_t row) const { return get_le32(block_.bytes() + row + 16); }
int32_t GraphTable::row_cell_count(uint32_t row) const { return get_le32s(block_.bytes() + row + 20); }
int32_t GraphTable::row_position(uint32_t row) const { return get_le32s(block_.bytes() + row + 24); }
int32_t GraphTable::node_kind(uint32_t node) const { return get_le32s(block_.bytes() + node + 4); }
double GraphTable::node_number(uint32_t node) const {
  return numeric(node_kind(node)) ? get_le_double(block_.bytes() + node + 8) : 0;
}
const char* GraphTable::node_text(uint32_t node, size_t* length) const {
  if (node_kind(node) != 3) {
    *length = 0;
    return "";
  }
  *length = get_le32(block_.bytes() + node + 12);
  return block_.bytes() + get_le32(block_.bytes() + node + 8);
}
uint32_t GraphTable::node_identity(uint32_t node) const {
  return node_kind(node) == 5 ? get_le32(block_.bytes() + node + 8) : 0;
}
double GraphTable::cell_total(uint32_t cell) const { return get_le_double(block_.bytes() + cell + 16); }
int32_t GraphTable::cell_contributions(uint32_t cell) const { return get_le32s(block_.bytes() + cell + 24); }
int32_t GraphTable::interned_sequence(uint32_t entry) const { return get_le32s(block_.bytes() + entry + 20); }
int32_t GraphTable::interned_uses(uint32_t entry) const { return get_le32s(block_.bytes() + entry + 24); }

uint32_t GraphTable::find_interned(uint32_t node) const {
  Value v = read_value(node);
  for (uint32_t at = first_interned(); at; at = next(at)) {
    bool m = false;
    if (compare(v, read_value(at), &m) == 0 && !m) return at;
  }
  return 0;
}

}  // namespace qb::graphs
