// Stepped rows read once, then made distinct and sorted
// (recordsets/results/result_step_sort.h).
#include "recordsets/results/result_step_sort.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fields/value_compare.h"
#include "host/base/internal_fault.h"
#include "host/text/territory.h"
#include "recordsets/results/result_stamps.h"
#include "recordsets/results/sort_runs.h"
#include "storage/remote/request_link.h"
#include "storage/files/blockfile.h"
#include "storage/handles/database_handle.h"
#include "storage/trees/db_tree_file.h"
#include "storage/cursors/store_cursor.h"
#include "storage/trees/tree_file.h"

namespace result_build {
namespace {

// Each row of the source is kept as one record of bytes while it is
// sorted: its number in the source, its marks (a source that keeps no
// rows), then each compared value (a byte 1 and the value, or a byte 0 for
// a null or no record).  The records go through sort_runs::Sorter, which
// keeps them in memory up to its budget and spills sorted runs to a
// temporary file beyond it; the rows given are then kept as their marks
// only (as their numbers, from a source that keeps its rows), in memory
// up to the same budget and in a temporary file
// beyond it.
// The byte strings met (DISTINCT's rows by their columns' bytes), in a
// table of open addressing over one block of their bytes: a probe or two
// per row and nothing allocated per string (a set of strings spent a
// quarter of a DISTINCT's time hashing and allocating).
class BytesMet {
 public:
  bool contains(const uint8_t* p, size_t n) const {
    if (slots_.empty()) return false;
    return slots_[find(hash_of(p, n), p, n)].length != 0;
  }
  // Adds a string not met before (n > 0).
  void add(const uint8_t* p, size_t n) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const uint64_t h = hash_of(p, n);
    Slot& slot = slots_[find(h, p, n)];
    slot = Slot{h, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(n)};
    bytes_.insert(bytes_.end(), p, p + n);
    ++count_;
  }
  // The memory it holds.
  size_t size() const { return bytes_.capacity() + slots_.size() * sizeof(Slot); }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t at = 0;
    uint32_t length = 0;  // 0: a free slot
  };
  static uint64_t hash_of(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
  }
  // The slot holding the string, or the free slot where it would go.
  size_t find(uint64_t h, const uint8_t* p, size_t n) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.length == 0) return at;
      if (slot.hash == h && slot.length == n && std::memcmp(bytes_.data() + slot.at, p, n) == 0) return at;
    }
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<size_t>(old.size() * 2, 1024), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.length == 0) continue;
      size_t at = static_cast<size_t>(slot.hash) & mask;
      while (slots_[at].length != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

class SortedRows final : public RowSource {
 public:
  SortedRows(std::unique_ptr<RowSource> unsorted, LeftToSort left)
      : rows_(std::move(unsorted)), worked_(std::move(left.worked)), worker_(dynamic_cast<WorkedFields*>(rows_.get())) {
    // The values compared: the view's columns for DISTINCT, then the
    // ordering's fields.
    if (left.distinct) {
      for (size_t c = 0, columns = column_count(); c < columns; ++c) {
        SortKey k;
        const ReadTableDesc& read = column_of(c, &k.table, &k.field, &k.type);
        k.collation = field_territory(read.fields[static_cast<size_t>(k.field)]);
        compared_.push_back(k);
      }
    }
    distinct_columns_ = compared_.size();
    compared_.insert(compared_.end(), left.keys.begin(), left.keys.end());
    for (const SortKey& k : compared_) held_types_.push_back(held_type(k));
  }
  ~SortedRows() override { flex_free(&texts_).ignore(); }

  int32_t row_count() const override { return sorted_ ? count_ : 0; }
  void expect_every_field() const override { every_field_ = true; }
  Err reach(int32_t) override { return sorted_ ? Err() : sort(); }
  Err read_row(int32_t row) override {
    const int32_t* e = nullptr;
    QB_TRY(entry(row, &e));
    held_row_ = -1;
    unplaced_ = false;
    // The columns' values as the sort read them, while nothing has been
    // written since: the source is read again only when asked more.
    if (kept_current()) {
      for (size_t c = 0; c < kept_columns_; ++c) hold(c, e);
      held_row_ = row;
      unplaced_ = true;
      return Err();
    }
    // A source that keeps no rows reads one again by its marks.
    if (marked()) {
      if (!any_deleted_) return rows_->read_marks(e);
      marks_now_.resize(width_);
      for (size_t t = 0; t < width_; ++t) marks_now_[t] = mark_now(t, e[t]);
      return rows_->read_marks(marks_now_.data());
    }
    return rows_->read_row(e[0]);
  }
  // The row given by its kept values is read now, before a write.
  Err settle_row() override {
    current_at_settle_ = kept_current();
    return unplaced_ ? place() : Err();
  }
  // The records written are given by the reader from what it holds; the
  // others are as kept while nothing else was written.
  void own_writes_taken() override {
    if (current_at_settle_ && by_stamps_ && !any_deleted_)
      for (auto& stamp : kept_stamps_) result_stamp_take_now(&stamp);
    current_at_settle_ = false;
  }
  void records_deleted(int32_t row, const std::vector<size_t>& tables) override {
    const int32_t* e = nullptr;
    if (!marked() || !sorted_ || row < 0 || row >= count_ || entry(row, &e)) return;
    if (deleted_.size() < width_) deleted_.resize(width_);
    for (const size_t t : tables) {
      if (t >= width_ || e[t] < 0) continue;
      std::vector<int32_t>& gone = deleted_[t];
      const auto at = std::lower_bound(gone.begin(), gone.end(), e[t]);
      if (at == gone.end() || *at != e[t]) gone.insert(at, e[t]);
      any_deleted_ = true;
    }
  }
  size_t table_count() const override { return rows_->table_count(); }
  const ReadTableDesc& table(size_t t) const override { return rows_->table(t); }
  TableDesc* view() const override { return rows_->view(); }
  std::pair<int32_t, int32_t> column(size_t column) const override { return rows_->column(column); }
  int32_t record_of(int32_t row, size_t t) const override {
    const int32_t* e = nullptr;
    if (entry(row, &e)) return -1;
    if (marked()) return mark_now(t, e[t]);
    return rows_->record_of(e[0], t);
  }
  const TypedValue* record_value(size_t t, int32_t record, size_t i) const override {
    if (unplaced_) {
      // A field the row keeps is read there; any other readies the source.
      if (const TypedValue* v = kept_value(t, record, i)) return v;
      if (place()) return nullptr;
    }
    return rows_->record_value(t, record, i);
  }
  const TypedValue* value(int32_t row, size_t column, FieldType* type_out) const override {
    if (row == held_row_ && kept_current()) {
      *type_out = kept_[column].type;
      return held_there_[column] ? &held_[column] : nullptr;
    }
    return RowSource::value(row, column, type_out);
  }

 private:
  // What one comparison of two records looks at: compared values
  // [from, to), then (when `tie`) the rows' numbers in the source.
  struct Span {
    const SortedRows* rows;
    size_t from, to;
    bool tie;
  };

  FieldType held_type(const SortKey& k) const {
    if (k.table == kWorkedKey) return k.type;
    return rows_->table(static_cast<size_t>(k.table)).types[static_cast<size_t>(k.field)];
  }

  bool marked() const { return width_ > 0; }

  // The view's columns: how many, and where column c is read (its
  // table, field and value type).
  size_t column_count() const {
    size_t columns = 0;
    for (const TableDesc* node = rows_->view(); node; node = node->next)
      for (const FieldDesc* f = node->fields; f; f = f->next) ++columns;
    return columns;
  }
  const ReadTableDesc& column_of(size_t c, int32_t* table, int32_t* field, FieldType* type) const {
    std::tie(*table, *field) = rows_->column(c);
    const ReadTableDesc& read = rows_->table(static_cast<size_t>(*table));
    *type = read.types[static_cast<size_t>(*field)];
    return read;
  }

  // The view's columns kept with each row (kept_ empty: none): when every
  // column shows a field of a catalogue table of a type held in words or
  // of Text, their values as read in the sort go with the row's marks, and
  // a reader reading the rows in order reads them there rather than each
  // row's records again (a search of each table by place), as long as no
  // record has been written since (the change counter as the sort ended).
  // A Text's image is a word: where its content type, count and bytes are
  // (0 for a null: in the sort's record, from its start; once given, in
  // texts_, one past).  They ride in the record as the compared value of
  // the same field when there is one, else after the compared values; once
  // given they go to texts_ (a run of equal texts, as a sort by them makes,
  // kept once), which is held up to the sort's budget: past it the rows
  // are read again by their marks.
  struct Kept {
    int32_t table = 0, field = 0;
    FieldType type = 0;
    uint32_t at = 0, words = 0;  // its words in the kept image
    int32_t compared = -1;       // a Text: the compared value holding its bytes, if any
  };
  static uint32_t words_of(FieldType type) {
    switch (type) {
      case kTypeBoolean:
      case kTypeInteger: return 1;
      case kTypeReal:
      case kTypeDate: return 2;
      case kTypeInterval: return 6;
      case kTypeText: return 1;
      default: return 0;
    }
  }
  void plan_kept() {
    kept_.clear();
    kept_of_field_.clear();
    kept_columns_ = 0;
    keep_words_ = 0;
    if (!marked()) return;
    for (size_t c = 0, columns = column_count(); c < columns; ++c) {
      Kept k;
      const ReadTableDesc& read = column_of(c, &k.table, &k.field, &k.type);
      k.words = words_of(k.type);
      if (!read.table || k.words == 0) {
        kept_.clear();
        keep_words_ = 0;
        return;
      }
      add_kept(k);
    }
    kept_columns_ = kept_.size();
    // The other fields of the tables too, for a reader of every field.
    for (size_t t = 0; every_field_ && t < rows_->table_count(); ++t) {
      const ReadTableDesc& read = rows_->table(t);
      for (size_t i = 0; read.table && i < read.types.size(); ++i) {
        Kept k;
        k.table = static_cast<int32_t>(t);
        k.field = static_cast<int32_t>(i);
        k.type = read.types[i];
        k.words = words_of(k.type);
        bool met = k.words == 0;
        for (const Kept& other : kept_) met = met || (other.table == k.table && other.field == k.field);
        if (!met) add_kept(k);
      }
    }
    held_.reset(new TypedValue[kept_.size()]);
    held_there_.assign(kept_.size(), 0);
    // Each field's kept value by its table and place (the first kept of
    // it, as a column shown twice keeps it twice).
    kept_of_field_.assign(rows_->table_count(), {});
    for (size_t c = kept_.size(); c-- > 0;) {
      std::vector<int32_t>& of_table = kept_of_field_[static_cast<size_t>(kept_[c].table)];
      const auto field = static_cast<size_t>(kept_[c].field);
      if (of_table.size() <= field) of_table.resize(field + 1, -1);
      of_table[field] = static_cast<int32_t>(c);
    }
  }
  // Places a kept value in the image, a Text's bytes in its compared
  // value when it is one.
  void add_kept(Kept k) {
    k.at = keep_words_;
    keep_words_ += k.words;
    if (k.type == kTypeText)
      for (size_t n = 0; n < compared_.size(); ++n) {
        const SortKey& key = compared_[n];
        if (key.table == k.table && key.field == k.field && held_types_[n] == kTypeText) {
          k.compared = static_cast<int32_t>(n);
          break;
        }
      }
    kept_.push_back(k);
  }
  bool kept_current() const {
    if (kept_.empty() || !sorted_ || any_deleted_ || texts_over_) return false;
    if (!by_stamps_) return store_change_counter() == kept_at_;
    for (const ResultRows::Stamp& stamp : kept_stamps_)
      if (!result_stamp_holds(stamp)) return false;
    return true;
  }
  // The kept values' currency told by the files of the source's tables
  // (each's record store's changes, the writing of kept results and of
  // other files aside: a run written to a file of its own as it reads
  // these rows changes none of them); by any record written anywhere when
  // a table has no local file.
  void stamp_kept() {
    kept_at_ = store_change_counter();
    kept_stamps_.clear();
    by_stamps_ = false;
    for (size_t t = 0; t < rows_->table_count(); ++t) {
      const TableDesc* table = rows_->table(t).table;
      DatabaseHandle* h = table ? dbhandle_of_table(table) : nullptr;
      TreeFile* tree = nullptr;
      if (!h || !h->file || h->file->remote || tree_file_of(h->file, &tree) || !tree) return;
      bool met = false;
      for (const ResultRows::Stamp& stamp : kept_stamps_) met = met || stamp.file == tree;
      if (!met) kept_stamps_.push_back({tree, tree->serial, tree->changes_but_kept_results()});
    }
    by_stamps_ = !kept_stamps_.empty();
  }
  // Field i of record `record` of table t from the values kept with the
  // row given last, when it keeps them (null when not).
  const TypedValue* kept_value(size_t t, int32_t record, size_t i) const {
    if (record < 0 || !kept_current()) return nullptr;
    const int32_t* e = nullptr;
    if (t >= kept_of_field_.size() || i >= kept_of_field_[t].size() || kept_of_field_[t][i] < 0) return nullptr;
    if (entry(held_row_, &e) || t >= width_ || e[t] != record) return nullptr;
    const auto c = static_cast<size_t>(kept_of_field_[t][i]);
    if (c >= kept_columns_) hold(c, e);  // the other fields are read when asked
    return &held_[c];
  }
  // Kept value c of the row given by `e` into held_[c].
  void hold(size_t c, const int32_t* e) const {
    const Kept& k = kept_[c];
    const int32_t* image = e + width_;
    held_there_[c] = e[k.table] >= 0;
    if (k.type == kTypeText) {
      // Its content type, count and bytes in the kept texts (none: 0).
      uint32_t at = 0, content = 0;
      int32_t length = 0;
      std::memcpy(&at, image + k.at, sizeof at);
      if (at-- != 0) {
        std::memcpy(&content, texts_.bytes() + at, sizeof content);
        std::memcpy(&length, texts_.bytes() + at + 4, sizeof length);
        at += 8;
      }
      value_borrow_bytes(&held_[c], const_cast<FlexAnchor*>(&texts_), at, length, content);
      return;
    }
    std::memcpy(static_cast<void*>(&held_[c]), image + k.at, k.words * sizeof(int32_t));
  }
  // Readies the source on the row whose kept values were given.
  Err place() const {
    const int32_t* e = nullptr;
    QB_TRY(entry(held_row_, &e));
    unplaced_ = false;
    held_row_ = -1;
    if (!any_deleted_) return rows_->read_marks(e);
    marks_now_.resize(width_);
    for (size_t t = 0; t < width_; ++t) marks_now_[t] = mark_now(t, e[t]);
    return rows_->read_marks(marks_now_.data());
  }

  // A mark of table t as the rows were read, as it is now: records of the
  // table deleted through the reader before it (their marks as read) are
  // no longer counted.
  int32_t mark_now(size_t t, int32_t mark) const {
    if (!any_deleted_ || mark < 0 || t >= deleted_.size()) return mark;
    const std::vector<int32_t>& gone = deleted_[t];
    return mark - static_cast<int32_t>(std::lower_bound(gone.begin(), gone.end(), mark) - gone.begin());
  }
  size_t entry_words() const { return 1 + width_ + keep_words_; }
  size_t values_at() const { return sizeof(int32_t) * entry_words(); }
  // What is kept of each row given: its marks, or, of a source that keeps
  // its rows, its number there.
  size_t given_words() const { return marked() ? width_ + keep_words_ : 1; }
  size_t given_from() const { return marked() ? sizeof(int32_t) : 0; }

  // The bytes of a present value of `type`, as put_value writes them.
  static uint32_t value_bytes(FieldType type, const uint8_t* p) {
    if (field_type_is_text_form(type)) {
      int32_t length = 0;
      std::memcpy(&length, p + 4, sizeof length);
      return 8 + static_cast<uint32_t>(std::max(length, 0));
    }
    switch (type) {
      case kTypeReal:
      case kTypeDate: return 8;
      case kTypeInterval: return 24;
      default: return 4;
    }
  }
  static void put_value(std::vector<uint8_t>* out, FieldType type, const TypedValue& v) {
    const size_t at = out->size();
    if (field_type_is_text_form(type)) {
      const int32_t length = std::max(v.text.length, 0);
      out->resize(at + 8 + static_cast<size_t>(length));
      std::memcpy(out->data() + at, &v.text.content_type, 4);
      std::memcpy(out->data() + at + 4, &length, 4);
      if (length) std::memcpy(out->data() + at + 8, v.text.bytes(), static_cast<size_t>(length));
      return;
    }
    switch (type) {
      case kTypeReal:
        out->resize(at + 8);
        std::memcpy(out->data() + at, &v.real, 8);
        break;
      case kTypeDate:
        out->resize(at + 8);
        std::memcpy(out->data() + at, &v.date, 8);
        break;
      case kTypeInterval:
        out->resize(at + 24);
        std::memcpy(out->data() + at, &v.interval, 24);
        break;
      default:
        out->resize(at + 4);
        std::memcpy(out->data() + at, &v.word, 4);
        break;
    }
  }
  // The value at `p` (of `block`), borrowing its text from the block.
  static void get_value(FieldType type, const FlexAnchor* block, const uint8_t* p, TypedValue* v) {
    if (field_type_is_text_form(type)) {
      uint32_t content = 0;
      int32_t length = 0;
      std::memcpy(&content, p, 4);
      std::memcpy(&length, p + 4, 4);
      const auto offset = static_cast<uint32_t>(p + 8 - reinterpret_cast<const uint8_t*>(block->bytes()));
      value_borrow_bytes(v, const_cast<FlexAnchor*>(block), offset, length, content);
      return;
    }
    std::memcpy(static_cast<void*>(v), p, value_bytes(type, p));
  }

  // Compares two present values kept as `type`, as value_compare does
  // (read in place for the common types: this is the sort's inner loop).
  static int compare_values(const SortKey& key, FieldType type, const FlexAnchor* a_block, const uint8_t* pa,
                            const FlexAnchor* b_block, const uint8_t* pb) {
    if (key.type == type) switch (type) {
        case kTypeText: {
          int32_t la = 0, lb = 0;
          std::memcpy(&la, pa + 4, sizeof la);
          std::memcpy(&lb, pb + 4, sizeof lb);
          if (la == 0 || lb == 0) return static_cast<int>(la == 0) - static_cast<int>(lb == 0);
          // Equal bytes weigh alike: the collation starts where they differ.
          const int32_t n = std::min(la, lb);
          int32_t i = 0;
          for (; i + 8 <= n; i += 8) {
            uint64_t x = 0, y = 0;
            std::memcpy(&x, pa + 8 + i, sizeof x);
            std::memcpy(&y, pb + 8 + i, sizeof y);
            if (x != y) {
              i += __builtin_ctzll(x ^ y) / 8;
              break;
            }
          }
          return territory_collate(key.collation, pa + 8 + i, la - i, pb + 8 + i, lb - i);
        }
        case kTypeBoolean:
        case kTypeInteger: {
          int32_t a = 0, b = 0;
          std::memcpy(&a, pa, sizeof a);
          std::memcpy(&b, pb, sizeof b);
          return a < b ? -1 : b < a ? 1 : 0;
        }
        case kTypeReal: {
          double a = 0, b = 0;
          std::memcpy(&a, pa, sizeof a);
          std::memcpy(&b, pb, sizeof b);
          return a < b ? -1 : b < a ? 1 : 0;
        }
        default:
          break;
      }
    TypedValue va, vb;
    get_value(type, a_block, pa, &va);
    get_value(type, b_block, pb, &vb);
    return value_compare(key.type, key.collation, va, vb);
  }

  // Compares two records as `span` says (below 0: a first).  As
  // order_compare: no record or a null sorts last, first when descending.
  static int compare_records(const void* context, const FlexAnchor* a_block, uint32_t a_at,
                             const FlexAnchor* b_block, uint32_t b_at) {
    const Span& span = *static_cast<const Span*>(context);
    const SortedRows& self = *span.rows;
    const auto* a = reinterpret_cast<const uint8_t*>(a_block->bytes()) + a_at;
    const auto* b = reinterpret_cast<const uint8_t*>(b_block->bytes()) + b_at;
    const size_t values = self.values_at();
    const FieldType* types = self.held_types_.data();
    const uint8_t* pa = a + values;
    const uint8_t* pb = b + values;
    for (size_t k = 0; k < span.from; ++k) {
      if (*pa++ != 0) pa += value_bytes(types[k], pa);
      if (*pb++ != 0) pb += value_bytes(types[k], pb);
    }
    // Records alike in every byte of their compared values are equal in
    // each (the sorter asks mostly about records its prefix does not tell
    // apart: many share every key, as the rows of a join by one name and
    // amount do), without weighing a text by its collation.
    const uint8_t* ea = pa;
    const uint8_t* eb = pb;
    for (size_t k = span.from; k < span.to; ++k) {
      if (*ea++ != 0) ea += value_bytes(types[k], ea);
      if (*eb++ != 0) eb += value_bytes(types[k], eb);
    }
    const bool alike = ea - pa == eb - pb && std::memcmp(pa, pb, static_cast<size_t>(ea - pa)) == 0;
    for (size_t k = span.from; k < span.to && !alike; ++k) {
      const FieldType type = types[k];
      const bool ha = *pa++ != 0, hb = *pb++ != 0;
      const SortKey& key = self.compared_[k];
      if (!ha || !hb) {
        if (ha != hb) return (key.descending ? !ha : !hb) ? -1 : 1;
      } else {
        const int c = compare_values(key, type, a_block, pa, b_block, pb);
        if (c) return key.descending ? (c > 0 ? -1 : 1) : (c > 0 ? 1 : -1);
      }
      if (ha) pa += value_bytes(type, pa);
      if (hb) pb += value_bytes(type, pb);
    }
    if (!span.tie) return 0;
    int32_t ra = 0, rb = 0;
    std::memcpy(&ra, a, sizeof ra);
    std::memcpy(&rb, b, sizeof rb);
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }

  // The prefix of a record's key for the sorter (sort_runs::Sorter::add):
  // the compared value `from` of a span when it is an Integer, a Boolean
  // or a Real kept as itself, as a number that orders as the comparison
  // does (nulls last, first when descending), and the next compared value
  // of the span the same way in a word (a Real's leading bits); 0 for
  // every record where there is no such value.
  struct Prefix {
    uint64_t number = 0;
    uint32_t word = 0;
  };
  // A value kept as a number in the order of the comparison: whether it
  // is one (a number-like key kept as itself), and the number.
  bool ordered_number(size_t k, const uint8_t* p, uint64_t* out) const {
    const SortKey& key = compared_[k];
    const FieldType type = held_types_[k];
    if (key.type != type || (type != kTypeInteger && type != kTypeBoolean && type != kTypeReal)) return false;
    if (*p++ == 0) {
      *out = key.descending ? 0 : UINT64_MAX;
      return true;
    }
    uint64_t u = 0;
    if (type == kTypeReal) {
      double d = 0;
      std::memcpy(&d, p, sizeof d);
      if (d == 0 || d != d) d = 0;  // -0 equals 0; a NaN compares equal to all
      uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      u = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    } else {
      uint32_t word = 0;
      std::memcpy(&word, p, sizeof word);
      u = uint64_t{word ^ 0x80000000u} << 32;
    }
    // Below UINT64_MAX for every value: the nulls' place is their own.
    *out = key.descending ? ~u : u;
    return true;
  }
  Prefix prefix_of(const uint8_t* record, const Span& span) const {
    Prefix prefix;
    if (span.from >= span.to) return prefix;
    const uint8_t* p = record + values_at();
    for (size_t k = 0; k < span.from; ++k)
      if (*p++ != 0) p += value_bytes(held_types_[k], p);
    // The number holds the whole value: records equal in it are equal in
    // the value, and the next value decides between them.
    if (!ordered_number(span.from, p, &prefix.number)) return prefix;
    if (span.from + 1 >= span.to) return prefix;
    if (*p++ != 0) p += value_bytes(held_types_[span.from], p);
    uint64_t next = 0;
    if (ordered_number(span.from + 1, p, &next)) {
      // Its leading word: a value before another has a word no greater.
      const SortKey& key = compared_[span.from + 1];
      const bool null = *p == 0;
      prefix.word = null ? (key.descending ? 0 : UINT32_MAX) : static_cast<uint32_t>(next >> 32);
    }
    return prefix;
  }

  // Where compared value n of a record is (its byte telling whether it is
  // held, then the value).
  const uint8_t* compared_value(const uint8_t* record, size_t n) const {
    const uint8_t* p = record + values_at();
    for (size_t k = 0; k < n; ++k)
      if (*p++ != 0) p += value_bytes(held_types_[k], p);
    return p;
  }

  // A first ordering key that is a Text: the sorter's prefix of a record
  // is its text's weights (as the collation compares them: the fold, then
  // the weight of each byte) from the first byte where the texts read may
  // differ, twelve of them, nulls and empty texts last (first when
  // descending).  Texts read so far all begin with common_text_'s first
  // common_length_ bytes.
  // When what follows that start fits in the prefix whole (at most
  // longest_text_ bytes, none weighing 0, so that a text's weights padded
  // with 0 tell it from every other), records equal in the prefix's text
  // are equal in the text, and the leading bytes of a next key held as a
  // number follow it: many records sharing a text (a join's name) are then
  // told apart by the prefix rather than by comparing both whole.
  bool orders_by_text_first() const {
    if (distinct_columns_ >= compared_.size()) return false;
    const SortKey& key = compared_[distinct_columns_];
    return key.type == kTypeText && held_types_[distinct_columns_] == kTypeText;
  }
  void note_text(const uint8_t* record) {
    const uint8_t* p = compared_value(record, distinct_columns_);
    if (*p++ == 0) return;
    int32_t length = 0;
    std::memcpy(&length, p + 4, sizeof length);
    if (length <= 0) return;
    const char* bytes = reinterpret_cast<const char*>(p + 8);
    const size_t longest = longest_text_, common = common_length_;
    const bool weightless = weightless_;
    longest_text_ = std::max(longest_text_, static_cast<size_t>(length));
    for (const char zero : zero_weight_bytes_)
      weightless_ = weightless_ || std::memchr(bytes, zero, static_cast<size_t>(length)) != nullptr;
    if (!any_text_) {
      common_text_.assign(bytes, static_cast<size_t>(length));
      common_length_ = common_text_.size();
      any_text_ = true;
      note_basis();
      return;
    }
    size_t i = 0;
    const size_t n = std::min(common_length_, static_cast<size_t>(length));
    while (i < n && common_text_[i] == bytes[i]) ++i;
    common_length_ = i;
    if (longest != longest_text_ || common != common_length_ || weightless != weightless_) note_basis();
  }
  // What text_prefix's prefixes depend on: records given theirs under
  // the same basis have prefixes that agree with each other.
  void note_basis() { prefix_basis_ = (uint64_t{text_bytes_with_next()} << 40) | common_length_; }
  // The bytes of the text that fit in the prefix's number with its kind
  // before them, the next key's leading word being the prefix's second
  // word (0: the texts do not fit, or there is no such key).
  size_t text_bytes_with_next() const {
    const size_t next = distinct_columns_ + 1;
    if (next >= compared_.size() || weightless_) return 0;
    const SortKey& key = compared_[next];
    const FieldType type = held_types_[next];
    if (key.type != type || (type != kTypeInteger && type != kTypeBoolean && type != kTypeReal)) return 0;
    const size_t text = longest_text_ - common_length_;
    return text <= 7 ? std::max<size_t>(text, 1) : 0;
  }
  static void text_prefix(const void* context, const uint8_t* record, uint64_t* number, uint32_t* second) {
    const SortedRows& self = *static_cast<const Span*>(context)->rows;
    const SortKey& key = self.compared_[self.distinct_columns_];
    const uint8_t* p = self.compared_value(record, self.distinct_columns_);
    const bool held = *p++ != 0;
    int32_t length = 0;
    if (held) std::memcpy(&length, p + 4, sizeof length);
    if (const size_t text = self.text_bytes_with_next()) {
      // Its kind (a text, an empty text, a null: as the comparison orders
      // them) and its weights, padded with 0; then the next key's leading
      // word (in that key's own direction).
      uint64_t built = length > 0 ? 0 : held ? 1 : 2;
      const uint8_t* fold = territory_casefold_table(key.collation);
      const uint8_t* weights = territory_weight_table(key.collation);
      const size_t end = self.common_length_ + text;
      const size_t to = std::min(static_cast<size_t>(std::max(length, 0)), end);
      size_t at = self.common_length_;
      for (; at < to; ++at) built = (built << 8) | weights[fold[p[8 + at]]];
      built <<= 8 * (end - at) + 8 * (7 - text);
      *number = key.descending ? ~built : built;
      uint64_t n = 0;
      self.ordered_number(self.distinct_columns_ + 1, p + (held ? value_bytes(kTypeText, p) : 0), &n);
      *second = static_cast<uint32_t>(n >> 32);
      return;
    }
    if (length <= 0) {
      *number = key.descending ? 0 : UINT64_MAX;
      *second = key.descending ? 0 : UINT32_MAX;
      return;
    }
    const uint8_t* fold = territory_casefold_table(key.collation);
    const uint8_t* weights = territory_weight_table(key.collation);
    const uint8_t* bytes = p + 8;
    uint64_t n = 0;
    uint32_t w = 0;
    for (size_t i = 0; i < 12; ++i) {
      const size_t at = self.common_length_ + i;
      const uint8_t weight = at < static_cast<size_t>(length) ? weights[fold[bytes[at]]] : 0;
      if (i < 8)
        n = (n << 8) | weight;
      else
        w = (w << 8) | weight;
    }
    *number = key.descending ? ~n : n;
    *second = key.descending ? ~w : w;
  }

  // The record of source row r (readied), into `out`.
  Err record_of_row(int32_t r, std::vector<uint8_t>* out) {
    out->resize(values_at());
    std::memcpy(out->data(), &r, sizeof r);
    if (marked()) QB_TRY(rows_->row_marks(r, reinterpret_cast<int32_t*>(out->data()) + 1));
    if (!kept_.empty()) {
      auto* image = reinterpret_cast<int32_t*>(out->data()) + 1 + width_;
      std::memset(image, 0, keep_words_ * sizeof(int32_t));
      for (const Kept& k : kept_) {
        const int32_t record = rows_->record_of(r, static_cast<size_t>(k.table));
        const TypedValue* v = record < 0 ? nullptr
                                         : rows_->record_value(static_cast<size_t>(k.table), record,
                                                               static_cast<size_t>(k.field));
        if (k.type == kTypeText) continue;  // below
        if (v) std::memcpy(image + k.at, static_cast<const void*>(v), k.words * sizeof(int32_t));
      }
    }
    compared_at_.assign(compared_.size(), 0);
    for (size_t n = 0; n < compared_.size(); ++n) {
      const SortKey& k = compared_[n];
      const FieldType type = held_types_[n];
      compared_at_[n] = static_cast<uint32_t>(out->size()) + 1;  // a Text's content type, count and bytes
      if (k.table == kWorkedKey) {
        // Worked out over the row.
        if (!worker_) return internal_fault("Ordering by a field worked out by the query");
        TypedValue worked;
        value_init_text(&worked);
        Err e = worker_->worked_value(r, worked_[static_cast<size_t>(k.field)], k.type, &worked);
        const bool held = !e && !value_is_null(k.type, worked);
        out->push_back(held ? 1 : 0);
        if (held) put_value(out, type, worked);
        QB_TRY(value_release(k.type, &worked, std::move(e)));
        continue;
      }
      const int32_t record = rows_->record_of(r, static_cast<size_t>(k.table));
      const TypedValue* v =
          record < 0 ? nullptr : rows_->record_value(static_cast<size_t>(k.table), record, static_cast<size_t>(k.field));
      // A null is kept as no record is: whether a value is null is asked
      // once here, not at every comparison of the sort.
      const bool held = v && !value_is_null(type, *v);
      out->push_back(held ? 1 : 0);
      if (held) put_value(out, type, *v);
    }
    // The kept Texts: in their compared value (held: not null), or put
    // after them.
    for (const Kept& k : kept_) {
      if (k.type != kTypeText) continue;
      uint32_t at = 0;
      if (k.compared >= 0) {
        const uint32_t held = compared_at_[static_cast<size_t>(k.compared)];
        if ((*out)[held - 1] != 0) at = held;
      } else {
        const int32_t record = rows_->record_of(r, static_cast<size_t>(k.table));
        const TypedValue* v = record < 0 ? nullptr
                                         : rows_->record_value(static_cast<size_t>(k.table), record,
                                                               static_cast<size_t>(k.field));
        if (v && v->text.length > 0) {
          at = static_cast<uint32_t>(out->size());
          put_value(out, kTypeText, *v);
        }
      }
      std::memcpy(out->data() + sizeof(int32_t) * (1 + width_ + k.at), &at, sizeof at);
    }
    return Err();
  }

  // Keeps a row given (its number and marks from its record).  Rows gather
  // in memory; past the budget they go to the file together, one write
  // for many rows.
  Err give(const FlexAnchor* block, uint32_t at) {
    const size_t was = given_.size();
    given_.resize(was + given_words());
    std::memcpy(&given_[was], block->bytes() + at + given_from(), given_words() * sizeof(int32_t));
    if (has_texts_ && !texts_over_) QB_TRY(keep_texts(block->bytes() + at, &given_[was + width_]));
    ++count_;
    if (given_.size() * sizeof(int32_t) > budget_) QB_TRY(spill_given());
    return Err();
  }

  // The kept Texts of a record given (`record`), moved to texts_: its
  // image's words (`image`) then say where they are there, one past.  A
  // Text equal to the one kept last for its column is not kept again.
  Err keep_texts(const char* record, int32_t* image) {
    for (size_t c = 0; c < kept_.size(); ++c) {
      const Kept& k = kept_[c];
      if (k.type != kTypeText) continue;
      uint32_t at = 0;
      std::memcpy(&at, image + k.at, sizeof at);
      if (at == 0) continue;
      // Its content type, count and bytes, as one run of bytes.
      int32_t length = 0;
      std::memcpy(&length, record + at + 4, sizeof length);
      const char* bytes = record + at;
      const size_t n = 8 + static_cast<size_t>(std::max(length, 0));
      Last& last = last_text_[c];
      if (last.length == n && std::memcmp(texts_.bytes() + last.at, bytes, n) == 0) {
        at = last.at + 1;
        std::memcpy(image + k.at, &at, sizeof at);
        continue;
      }
      if (texts_used_ + n > budget_) {
        texts_over_ = true;
        return Err();
      }
      if (texts_used_ + n > texts_size_) {
        const size_t size = std::max<size_t>({texts_size_ * 2, texts_used_ + n, 4096});
        QB_TRY(flex_extend(&texts_, static_cast<long>(size)));
        texts_size_ = size;
      }
      std::memcpy(texts_.bytes() + texts_used_, bytes, n);
      last = Last{static_cast<uint32_t>(texts_used_), static_cast<uint32_t>(n)};
      at = last.at + 1;
      std::memcpy(image + k.at, &at, sizeof at);
      texts_used_ += n;
    }
    return Err();
  }

  // The rows gathered in memory, appended to the file.
  Err spill_given() {
    if (!entries_) entries_ = std::make_unique<sort_runs::SpillFile>();
    QB_TRY(entries_->append(given_.data(), given_.size() * sizeof(int32_t)));
    given_.clear();
    spilled_ = true;
    return Err();
  }

  // The number and marks of row `row` given.
  Err entry(int32_t row, const int32_t** out) const {
    const size_t words = given_words();
    if (!spilled_) {
      *out = &given_[static_cast<size_t>(row) * words];
      return Err();
    }
    // Read a window of rows at a time: readers step to neighbours.
    constexpr int32_t kWindowRows = 4096;
    if (row < window_first_ || row >= window_first_ + window_rows_) {
      window_first_ = row - row % kWindowRows;
      window_rows_ = std::min(kWindowRows, count_ - window_first_);
      window_.resize(static_cast<size_t>(window_rows_) * words);
      Err e = entries_->read(static_cast<uint64_t>(window_first_) * words * sizeof(int32_t), window_.data(),
                            window_.size() * sizeof(int32_t));
      if (e) {
        window_rows_ = 0;
        return e;
      }
    }
    *out = &window_[static_cast<size_t>(row - window_first_) * words];
    return Err();
  }

  // Whether DISTINCT can tell rows apart by the bytes of their columns:
  // each column an Integer or a Boolean kept as itself, whose equal values
  // (and nulls) are kept as equal bytes.  Texts (folded), Reals (-0 and 0)
  // and the rest are told apart by the sort.
  bool distinct_by_bytes() const {
    if (distinct_columns_ == 0) return false;
    for (size_t k = 0; k < distinct_columns_; ++k) {
      const FieldType type = held_types_[k];
      if (compared_[k].type != type || (type != kTypeInteger && type != kTypeBoolean)) return false;
    }
    return true;
  }

  // The bytes of a record's DISTINCT columns.
  size_t distinct_bytes(const std::vector<uint8_t>& record) const {
    const uint8_t* p = record.data() + values_at();
    for (size_t k = 0; k < distinct_columns_; ++k)
      if (*p++ != 0) p += value_bytes(held_types_[k], p);
    return static_cast<size_t>(p - (record.data() + values_at()));
  }

  Err sort() {
    // A sort tried again after a failure starts from nothing.
    std::vector<int32_t>().swap(given_);
    entries_.reset();
    spilled_ = false;
    count_ = 0;
    window_first_ = window_rows_ = 0;
    width_ = rows_->marks_rows() ? rows_->table_count() : 0;
    held_row_ = -1;
    unplaced_ = false;
    plan_kept();
    flex_free(&texts_).ignore();
    texts_size_ = texts_used_ = 0;
    texts_over_ = false;
    has_texts_ = false;
    for (const Kept& k : kept_) has_texts_ = has_texts_ || k.type == kTypeText;
    last_text_.assign(kept_.size(), Last{});
    deleted_.clear();
    any_deleted_ = false;
    budget_ = sort_runs::memory_budget();
    // DISTINCT: the rows by their columns, then by their number, so that
    // the first of each run of equal rows is the first in the source.
    const Span by_columns{this, 0, distinct_columns_, true};
    const Span by_order{this, distinct_columns_, compared_.size(), true};
    const Span columns_only{this, 0, distinct_columns_, false};
    sort_runs::Sorter ordered(compare_records, &by_order, budget_);
    std::unique_ptr<sort_runs::Sorter> distinct;
    if (distinct_columns_ > 0) distinct = std::make_unique<sort_runs::Sorter>(compare_records, &by_columns, budget_);
    sort_runs::Sorter& first = distinct ? *distinct : ordered;
    // DISTINCT by bytes: a row whose columns were met before goes as it is
    // read, and the first of each (read in source order) goes straight to
    // the ordering, so that the rows are not all sorted by their columns.
    // The columns met are kept in memory up to half the budget; past it, rows
    // with columns not met go through the sort by columns as before (their
    // columns differ from every one kept, so what the sort keeps of them is
    // new too).
    const bool by_bytes = distinct_by_bytes();
    const bool by_text = orders_by_text_first();
    any_text_ = false;
    common_length_ = 0;
    longest_text_ = 0;
    weightless_ = false;
    prefix_basis_ = 0;
    zero_weight_bytes_.clear();
    if (by_text) {
      ordered.set_prefixer(text_prefix, &prefix_basis_);
      const int collation = compared_[distinct_columns_].collation;
      const uint8_t* fold = territory_casefold_table(collation);
      const uint8_t* weights = territory_weight_table(collation);
      for (int b = 0; b < 256; ++b)
        if (weights[fold[b]] == 0) zero_weight_bytes_.push_back(static_cast<char>(b));
    }
    BytesMet met;
    std::vector<uint8_t> record;
    for (int32_t r = 0;; ++r) {
      QB_TRY(rows_->reach(r));
      if (r >= rows_->row_count()) break;
      QB_TRY(rows_->read_row(r));
      QB_TRY(record_of_row(r, &record));
      if (by_text) note_text(record.data());
      if (by_bytes) {
        const uint8_t* columns = record.data() + values_at();
        const size_t length = distinct_bytes(record);
        if (met.contains(columns, length)) continue;
        if (met.size() <= budget_ / 2) {
          met.add(columns, length);
          const Prefix prefix = prefix_of(record.data(), by_order);
          QB_TRY(ordered.add(record.data(), static_cast<uint32_t>(record.size()), prefix.number, prefix.word));
          continue;
        }
      }
      const Prefix prefix = prefix_of(record.data(), distinct ? by_columns : by_order);
      QB_TRY(first.add(record.data(), static_cast<uint32_t>(record.size()), prefix.number, prefix.word));
    }
    met = BytesMet();
    QB_TRY(first.finish());
    const FlexAnchor* block = nullptr;
    uint32_t at = 0, length = 0;
    bool end = false;
    if (distinct) {
      // The first of each run of rows equal in every column.
      FlexAnchor kept;
      long kept_size = 0;
      bool any = false;
      Err e;
      while (!e) {
        e = distinct->next(&block, &at, &length, &end);
        if (e || end) break;
        if (any && compare_records(&columns_only, &kept, 0, block, at) == 0) continue;
        if (static_cast<long>(length) > kept_size) {
          e = flex_extend(&kept, static_cast<long>(length));
          if (e) break;
          kept_size = static_cast<long>(length);
        }
        std::memcpy(kept.bytes(), block->bytes() + at, length);
        any = true;
        const Prefix prefix = prefix_of(reinterpret_cast<const uint8_t*>(kept.bytes()), by_order);
        e = ordered.add(kept.bytes(), length, prefix.number, prefix.word);
      }
      flex_free(&kept).ignore();
      QB_TRY(std::move(e));
      distinct.reset();
      QB_TRY(ordered.finish());
    }
    // Room for the rows given once, not grown by doubling past them.
    const size_t held_rows = std::min(static_cast<size_t>(ordered.count()),
                                      budget_ / (given_words() * sizeof(int32_t)) + 1);
    given_.reserve(held_rows * given_words());
    // Taking the sorted rows back (runs merged) is part of the sort's time:
    // the desktop is polled on the way, at the percentage reached.
    for (uint32_t taken = 1;; ++taken) {
      QB_TRY(ordered.next(&block, &at, &length, &end));
      if (end) break;
      QB_TRY(give(block, at));
      if ((taken & 0xFFF) == 0) QB_TRY(request_escape_poll(request_last_percent()));
    }
    if (spilled_ && !given_.empty()) QB_TRY(spill_given());
    sorted_ = true;
    stamp_kept();
    return Err();
  }

  std::unique_ptr<RowSource> rows_;
  std::vector<FieldDesc*> worked_;  // ordering fields worked out over each row
  WorkedFields* worker_ = nullptr;  // rows_ working them out
  std::vector<SortKey> compared_;
  std::vector<FieldType> held_types_;  // per compared value, the type it is kept as
  size_t distinct_columns_ = 0;
  size_t budget_ = 0;
  // Of a source that keeps no rows: the marks per row (its table count).
  size_t width_ = 0;
  // The rows given, in order: each one's marks (or its number in a source
  // that keeps its rows), in memory or (spilled_) in the file.
  std::vector<int32_t> given_;
  bool spilled_ = false;
  std::unique_ptr<sort_runs::SpillFile> entries_;
  int32_t count_ = 0;
  mutable std::vector<int32_t> window_;  // rows of the file read last
  mutable int32_t window_first_ = 0, window_rows_ = 0;
  bool sorted_ = false;
  // Per table, the marks (as read) of its records deleted through the
  // reader, ascending; and the marks of the row being read again.
  std::vector<std::vector<int32_t>> deleted_;
  bool any_deleted_ = false;
  mutable std::vector<int32_t> marks_now_;
  std::vector<Kept> kept_;  // the columns, then (every_field_) the tables' other fields
  std::vector<std::vector<int32_t>> kept_of_field_;  // per table, per field: its place in kept_ (-1: none)
  size_t kept_columns_ = 0;
  uint32_t keep_words_ = 0;
  std::vector<uint32_t> compared_at_;  // of the record being made: where each compared Text's bytes begin
  // The kept Texts of the rows given, one after another, and per column
  // the one kept last.
  FlexAnchor texts_;
  size_t texts_size_ = 0, texts_used_ = 0;
  bool texts_over_ = false;  // past the budget: the rows are read again
  bool has_texts_ = false;
  struct Last {
    uint32_t at = 0, length = 0;
  };
  std::vector<Last> last_text_;
  uint32_t kept_at_ = 0;
  std::vector<ResultRows::Stamp> kept_stamps_;
  // The text every first ordering Text read begins with (text_prefix).
  std::string common_text_;
  size_t common_length_ = 0;
  bool any_text_ = false;
  // Of the first ordering Texts read: the longest's length, and whether
  // any holds a byte of weight 0 (which padding would not tell apart).
  size_t longest_text_ = 0;
  bool weightless_ = false;
  uint64_t prefix_basis_ = 0;  // note_basis
  std::vector<char> zero_weight_bytes_;  // the bytes weighing 0 in its collation
  bool by_stamps_ = false;
  mutable bool every_field_ = false;  // keep every field of the tables, not only the columns
  bool current_at_settle_ = false;  // the kept values were current as a write began
  std::unique_ptr<TypedValue[]> held_;  // the kept values of row held_row_, per column
  mutable std::vector<char> held_there_;  // per kept value, whether the row has a record of its table
  mutable int32_t held_row_ = -1;
  mutable bool unplaced_ = false;  // the source is not on held_row_ (read by its marks when asked)
};

}  // namespace
}  // namespace result_build

Err sorted_rows_source(std::unique_ptr<RowSource> unsorted, result_build::LeftToSort left,
                       std::unique_ptr<RowSource>* out) {
  *out = std::make_unique<result_build::SortedRows>(std::move(unsorted), std::move(left));
  return Err();
}
