/*
 * Holds what a link reads and writes in a served database to the field and layout rights of its
 * users. users_of gathers those users, and served_field_access joins their flags into a read bit
 * and a change bit that the other checks test. Outgoing images are unpacked, their hidden fields
 * made null and packed again; incoming ones are compared with the stored record and, where needed,
 * repacked with its hidden values. Columns of views and queries are first traced back to stored
 * fields. Per-field arrays are indexed by position in the field chain, so the walks over them must
 * keep the same order.
 */
#include "net/sharing/field_rights.h"

#include <cstring>
#include <memory>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/passwords/passwd_block.h"
#include "fields/field_desc.h"
#include "fields/typed_value.h"
#include "net/server/held_objects.h"
#include "net/sharing/record_rights.h"
#include "net/sharing/share_groupings.h"
#include "storage/records/byte_buffer.h"
#include "storage/handles/database_handle.h"
#include "storage/passwords/passwd_login.h"
#include "storage/passwords/record_rights.h"
#include "storage/records/record_values.h"
#include "storage/records/record_walk.h"
#include "net/layer.h"

namespace qb::net {

namespace {

// 0x1000000 and 0x2000000 joined, 0x3000000: the answer where no user's restrictions apply.
constexpr uint32_t kEverything = kServedRead | kServedChange;

// The users whose rights the link has on the database: the one a station
// has without a password and the one whose password it proved (0: none).
struct LinkUsers {
  const PasswordBlock* block = nullptr;  // null: no passwords, all rights
  uint32_t open = 0, proven = 0;
  // The station's account in the server groupings, and the groupings.
  uint32_t station = 0;
  const PasswordBlock* groupings = nullptr;
};

// False means that nothing restricts the link, because there is no catalogue or it has full
// access. Callers then answer kEverything and do not look at the users.
bool users_of(ServerLink* link, const DatabaseHandle* database, LinkUsers* out) {
  const DatabaseCatalogue* c = database ? database->catalogue : nullptr;
  if (!c) return false;
  if (served_link_rights(link, database) & kPwFull) return false;
  const PasswordBlock* block = &c->passwd_locks;
  out->block = block;
  out->open = passwd_find_password(block, "", kPwFull);
  if (!out->open) out->open = passwd_find_password(block, "", kPwBrowse);
  const HeldObject* held = held_find_object(link, kHeldDatabase, database);
  const uint32_t proven = held ? held->user : 0;
  // A user removed since the proof has no rights left.
  if (passwd_is_user(proven) && passwd_entry_offset(block, proven) >= 0) out->proven = proven;
  // The station's account counts only while it has rights on this database; otherwise station
  // stays 0 and the callers skip it.
  if (held && served_station_rights(held, database)) {
    out->station = held->station_user;
    out->groupings = share_groupings_block();
  }
  return true;
}

// The field a column of a view shows, as the password block names it.
const FieldDesc* stored_field(const FieldDesc* f) {
  const FieldDesc* found = nullptr;
  for (int depth = 0; f && depth < 64; f = f->source, ++depth)
    if (f->id && f->owner && f->owner->real_table) found = f;
  return found;
}

// A source of the record codec that takes each field from one of two
// records, or gives its null.
class PickedValues : public RecordValueSource {
 public:
  // kFirst must stay 0: the picks start zeroed, so a field that nobody picks comes from the first
  // record.
  enum Pick : uint8_t { kFirst, kSecond, kNull };
  PickedValues(RecordValues* first, RecordValues* second, int count)
      : first_(first), second_(second), picks_(new Pick[count]()), nulls_(new TypedValue[count]) {
    // Each position has its own null, because value() hands out a pointer to it and a shared one
    // would be overwritten when the next field's null is set.
    for (int i = 0; i < count; ++i) value_init_text(&nulls_[i]);
  }
  void pick(int position, Pick p) { picks_[position] = p; }
  Err value(FieldDesc* field, int position, FieldType type, const TypedValue** value_out) override {
    switch (picks_[position]) {
      case kFirst: return first_->value(field, position, type, value_out);
      case kSecond: return second_->value(field, position, type, value_out);
      case kNull: break;
    }
    value_set_null(type, &nulls_[position]);
    *value_out = &nulls_[position];
    return {};
  }

 private:
  // Neither record is owned, so both must outlive this source. They may be one and the same, as in
  // served_image_for_client.
  RecordValues* first_;
  RecordValues* second_;
  std::unique_ptr<Pick[]> picks_;
  std::unique_ptr<TypedValue[]> nulls_;
};

int field_count(const TableDesc* table) {
  int n = 0;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f)) ++n;
  return n;
}

// The bytes of each field's value in a record, by chain position.
Err spans_of(const TableDesc* table, const FlexAnchor* data, uint32_t offset, uint32_t length,
             std::vector<RecordFieldSpan>* spans) {
  // The vector gets its full size before the walk because the first callback hands out pointers
  // into it. That callback gives the slot at the current position, and the second moves the
  // position on.
  spans->assign(static_cast<size_t>(field_count(table)), RecordFieldSpan{});
  int at = 0;
  return record_find_fields(
      table, RecordCodecOptions{}, data, offset, length, [&](FieldDesc*) { return &(*spans)[static_cast<size_t>(at)]; },
      [&](const RecordFieldSpan&) { ++at; });
}

// Whether a field's value in a record is its null (a record that does not
// reach it holds its null).
bool null_value(const RecordFieldSpan& span, FlexAnchor* data, uint32_t offset) {
  if (!span.present) return true;
  TypedValue v;
  value_init_text(&v);
  // A value that cannot be read counts as not null, so the callers refuse the field instead of
  // letting it pass as empty.
  if (record_field_value(span, data, offset, RecordCodecOptions{}, &v)) return false;
  const bool null = value_is_null(span.type, v);
  value_release(span.type, &v, Err()).ignore();
  return null;
}

// Compares the encoded bytes, not the typed values: spans 4 to 8 and 10 to 14 are both 4 bytes
// long and match only if those bytes are equal. Two absent fields match, but an absent one and a
// present null do not, so the caller has to test for null separately.
bool same_value(const RecordFieldSpan& a, const uint8_t* a_bytes, const RecordFieldSpan& b, const uint8_t* b_bytes) {
  if (a.present != b.present) return false;
  if (!a.present) return true;
  const uint32_t n = a.span.end - a.span.start;
  return n == b.span.end - b.span.start && std::memcmp(a_bytes + a.span.start, b_bytes + b.span.start, n) == 0;
}

Err field_refused(const FieldDesc* field, bool change) {
  return err_make(1, change ? "SvrField" : "SvrFieldR", served_field_name(field).c_str());
}

// Copies an image into an anchored block of its own (offset 0).
Err anchored(const uint8_t* bytes, uint32_t length, FlexAnchor* out) {
  // One byte more than the length is asked for, so an empty image still gets a block of nonzero
  // size.
  QB_TRY(flex_alloc(static_cast<long>(length) + 1, out));
  if (length) std::memcpy(out->bytes(), bytes, length);
  return {};
}

// A new record from the link: a field it may not change (hidden or
// read-only) stays null, as a new record of its own would leave it.
Err new_image_allowed(ServerLink* link, const DatabaseHandle* database, const TableDesc* table,
                      ByteBuffer* image) {
  std::vector<RecordFieldSpan> theirs;
  bool spans = false;
  int at = 0;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f), ++at) {
    // The store numbers a new record's identifier itself.
    if (f->type == kTypeFormula || (f->flags & kFieldSurrogate)) continue;
    if (served_field_access(link, database, f) & kServedChange) continue;
    // The image is parsed only when the first restricted field turns up, and then once for all
    // later ones.
    if (!spans) QB_TRY(spans_of(table, &image->data, 0, image->length, &theirs));
    spans = true;
    if (!null_value(theirs[static_cast<size_t>(at)], &image->data, 0)) return field_refused(f, true);
  }
  return {};
}

}  // namespace

std::string served_field_name(const FieldDesc* field) { return record_field_label(field); }

// A field that traces back to no stored field gets both bits. A caller that must be stricter about
// worked-out columns has to look at them itself, as served_view_allowed does.
uint32_t served_field_access(ServerLink* link, const DatabaseHandle* database, const FieldDesc* field) {
  LinkUsers users;
  if (!users_of(link, database, &users)) return kEverything;
  const FieldDesc* stored = stored_field(field);
  if (!stored) return kEverything;
  uint32_t bits = 0;
  // One user's right is enough: no bits from the blank-password user and 0x1000000 from the proven
  // one give 0x1000000, a field that may be read but not changed.
  for (uint32_t user : {users.open, users.proven})
    if (user) bits |= passwd_field_flags(users.block, users.block, user, stored->id);
  // The station's account is a user of the groupings, not of the database's block, so its flags
  // are looked up with the groupings as the second block.
  if (users.station && users.groupings)
    bits |= passwd_field_flags(users.block, users.groupings, users.station, stored->id);
  return bits;
}

uint32_t served_layout_access(ServerLink* link, const DatabaseHandle* database, int32_t number) {
  LinkUsers users;
  if (!users_of(link, database, &users)) return kEverything;
  uint32_t bits = 0;
  const uint32_t rights = served_link_rights(link, database);
  for (uint32_t user : {users.open, users.proven, users.station}) {
    if (!user) continue;
    const PasswordBlock* second = user == users.station && users.groupings ? users.groupings : users.block;
    const uint32_t mask =
        passwd_object_access(rights, passwd_get_rights(users.block, user, static_cast<uint32_t>(number), second));
    // Translates password rights into the access bits used here, each user adding to what the
    // others gave.
    if (mask & kPwBrowse) bits |= kServedRead;
    if (mask & kPwLayoutsChange) bits |= kServedChange;
  }
  return bits;
}

bool served_table_hides_fields(ServerLink* link, const DatabaseHandle* database, const TableDesc* table) {
  for (const FieldDesc* f = field_first(table); f; f = field_next(f))
    if (!(served_field_access(link, database, f) & kServedRead)) return true;
  return false;
}

Err served_image_for_client(ServerLink* link, const DatabaseHandle* database, const TableDesc* table,
                            std::vector<uint8_t>* image, uint32_t key_length) {
  const int count = field_count(table);
  std::vector<bool> hidden(static_cast<size_t>(count));
  bool any = false;
  int at = 0;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f), ++at) {
    // Key fields are not marked hidden whatever their rights, which is what lets the key length
    // check after packing hold.
    hidden[static_cast<size_t>(at)] = !(f->flags & kFieldKey) && !(served_field_access(link, database, f) & kServedRead);
    any = any || hidden[static_cast<size_t>(at)];
  }
  if (!any || image->empty()) return {};
  FlexAnchor bytes;
  QB_TRY(anchored(image->data(), static_cast<uint32_t>(image->size()), &bytes));
  RecordValues values(table);
  // From here errors are carried in e and not returned at once, so that both blocks are freed on
  // every path.
  Err e = record_unpack(table, values, RecordCodecOptions{}, &bytes, 0, static_cast<uint32_t>(image->size()));
  PickedValues picked(&values, &values, count);
  for (int i = 0; i < count; ++i)
    if (hidden[static_cast<size_t>(i)]) picked.pick(i, PickedValues::kNull);
  FlexAnchor packed;
  uint32_t packed_key = 0, length = 0;
  if (!e) e = record_pack(table, picked, RecordCodecOptions{}, &packed, &packed_key, &length);
  // Key fields stay as they were: so must the key's length.
  if (!e && packed_key != key_length) e = record_damaged_error();
  // The image is replaced only on success. After an error it still holds the hidden values, so the
  // caller must not send it.
  if (!e) image->assign(reinterpret_cast<const uint8_t*>(packed.bytes()),
                        reinterpret_cast<const uint8_t*>(packed.bytes()) + length);
  e = flex_free_pass(&packed, e);
  return flex_free_pass(&bytes, e);
}

Err served_image_from_client(ServerLink* link, const DatabaseHandle* database, const TableDesc* table,
                             const ByteBuffer* stored, ByteBuffer* image) {
  if (!stored || !buffer_has_record(stored)) return new_image_allowed(link, database, table, image);
  const int count = field_count(table);
  std::vector<uint32_t> access(static_cast<size_t>(count));
  bool any = false;
  int at = 0;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f), ++at) {
    access[static_cast<size_t>(at)] = served_field_access(link, database, f);
    any = any || (access[static_cast<size_t>(at)] & kServedChange) == 0;
  }
  // With every field open to change there is nothing to compare, and the image stands as the link
  // sent it.
  if (!any) return {};
  std::vector<RecordFieldSpan> theirs, ours;
  QB_TRY(spans_of(table, &image->data, 0, image->length, &theirs));
  QB_TRY(spans_of(table, &stored->data, static_cast<uint32_t>(stored->offset), stored->length, &ours));
  const uint8_t* their_bytes = buffer_bytes(image);
  const uint8_t* our_bytes = buffer_bytes(stored);
  bool keep_stored = false;
  at = 0;
  for (const FieldDesc* f = field_first(table); f; f = field_next(f), ++at) {
    const uint32_t bits = access[static_cast<size_t>(at)];
    if (bits & kServedChange) continue;
    const bool same = same_value(theirs[static_cast<size_t>(at)], their_bytes, ours[static_cast<size_t>(at)], our_bytes);
    // Equal bytes pass whatever the rights, so a read-only field that comes back untouched is not
    // taken for a change.
    if (same) continue;
    // A hidden field was sent null and comes back null: the stored value
    // stays.  Anything else the link was not allowed to change.
    const bool hidden = !(bits & kServedRead);
    // Say 5 is stored. A read-only field sent as 6 is refused, and so is a hidden one sent as 7. A
    // hidden one sent as null passes and sets keep_stored. A hidden key field went out with its
    // real value, so for it even null is a change and is refused.
    if (!hidden || (f->flags & kFieldKey) || !null_value(theirs[static_cast<size_t>(at)], &image->data, 0))
      return field_refused(f, true);
    keep_stored = true;
  }
  if (!keep_stored) return {};
  FlexAnchor mine;
  // The stored record is copied so that the unpacking works on a block of this function's own and
  // not on the caller's const buffer.
  QB_TRY(anchored(our_bytes, stored->length, &mine));
  RecordValues sent(table), kept(table);
  Err e = record_unpack(table, sent, RecordCodecOptions{}, &image->data, 0, image->length);
  if (!e) e = record_unpack(table, kept, RecordCodecOptions{}, &mine, 0, stored->length);
  PickedValues picked(&sent, &kept, count);
  // Every field the link cannot read comes from the stored record, and the others from the image
  // it sent.
  for (int i = 0; i < count; ++i)
    if (!(access[static_cast<size_t>(i)] & kServedRead)) picked.pick(i, PickedValues::kSecond);
  FlexAnchor packed;
  uint32_t key_length = 0, length = 0;
  if (!e) e = record_pack(table, picked, RecordCodecOptions{}, &packed, &key_length, &length);
  // A key of another length than the image came with is treated as damage, and the image is not
  // overwritten.
  if (!e && key_length != image->key_length) e = record_damaged_error();
  if (!e) e = buffer_ensure(image, length);
  if (!e && length) std::memcpy(buffer_bytes(image), packed.bytes(), length);
  e = flex_free_pass(&packed, e);
  return flex_free_pass(&mine, e);
}

// Both flags are gathered over the whole chain before they are tested, because the worked-out
// column and the table that hides a field may stand in different nodes and in either order. Either
// one alone is allowed.
Err served_view_allowed(ServerLink* link, const DatabaseHandle* database, const TableDesc* view) {
  bool hides = false, works_out = false;
  for (const TableDesc* t = view; t; t = t->next)
    for (const FieldDesc* f = field_first(t); f; f = field_next(f)) {
      const FieldDesc* stored = stored_field(f);
      if (stored) {
        if (!(served_field_access(link, database, stored) & kServedRead)) return field_refused(stored, false);
        // Asks about the whole table behind the column, since a hidden field matters here even
        // when no column shows it.
        if (served_table_hides_fields(link, database, stored->owner)) hides = true;
      } else if (f->type == kTypeFormula || f->code) {
        works_out = true;
      }
    }
  if (hides && works_out) return err_make(1, "BadAccess");
  return {};
}

// Written fields are checked before read ones, so a query that fails on both is refused for the
// written field. An entry with no stored field behind it passes.
Err served_fields_allowed(ServerLink* link, const DatabaseHandle* database, const std::vector<FieldDesc*>& written,
                          const std::vector<FieldDesc*>& read) {
  for (const FieldDesc* f : written)
    if (const FieldDesc* stored = stored_field(f); stored && !(served_field_access(link, database, stored) & kServedChange))
      return field_refused(stored, true);
  for (const FieldDesc* f : read)
    if (const FieldDesc* stored = stored_field(f); stored && !(served_field_access(link, database, stored) & kServedRead))
      return field_refused(stored, false);
  return {};
}

}  // namespace qb::net
