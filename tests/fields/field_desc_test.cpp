/*
 * Checks the lists of fields that describe a table: their order, names, ids, links between tables,
 * copying and freeing. A fixture struct owns one list, adds fields to it and frees it at the end
 * of the test. Behaviour that needs the rest of the program goes through the hooks in
 * field_services(), which are global, so a test that sets one must clear it again. Fields in views
 * point at base fields through source, and lookups, qualified names and duplicate removal follow
 * that pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/field_desc.h"
#include "fields/field_lookup.h"

namespace QB_FILE_NS {

// A named table object, as the catalogue would give.
class FakeItem : public TableItem {
 public:
  // Keeps the pointer and does not copy the text, so the name must outlive the item; the tests
  // pass literals.
  FakeItem(const char* name, uint32_t flags = 0) : name_(name), flags_(flags) {}
  uint32_t item_flags() const override { return flags_; }
  const char* item_name() const override { return name_; }

 private:
  const char* name_;
  uint32_t flags_;
};

// A list that frees itself; with a catalogue behind it, names are checked.
struct List {
  TableDesc* t = nullptr;
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
  explicit List(bool with_catalogue = true) {
    EXPECT_FALSE(fieldlist_new(&t));
    // Its address serves only as a non-null catalogue pointer. Nothing may read through it, so a
    // hook handed this catalogue must ignore it.
    static int catalogue_stand_in;
    if (with_catalogue) t->catalogue = reinterpret_cast<DatabaseCatalogue*>(&catalogue_stand_in);
  }
  // Frees with no error pending, so an error returned here comes from the freeing itself.
  ~List() { EXPECT_FALSE(fieldlist_free(t, Err())); }
  FieldDesc* add(const char* name, FieldType type = kTypeText) {
    FieldDesc* f = nullptr;
    EXPECT_FALSE(fieldlist_append_new(t, &f));
    // Both types are set, as an ordinary field's values have the type it stores. For a formula the
    // result type is learned later.
    f->type = f->result_type = type;
    EXPECT_FALSE(field_set_name(f, name));
    return f;
  }
};

// A field without a name is shown as "-", which keeps its place visible in the expected lists.
std::vector<std::string> names(const TableDesc* t) {
  std::vector<std::string> v;
  for (FieldDesc* f = field_first(t); f; f = field_next(f)) v.push_back(field_name(f) ? field_name(f) : "-");
  return v;
}

std::string qualified(const FieldDesc* f) {
  char buf[256];
  field_qualified_name(f, buf, sizeof buf);
  return buf;
}


TEST(FieldList, NewFieldDefaults) {
  List l;
  FieldDesc* f = l.add(nullptr);
  EXPECT_EQ(f->flags, 0x3010000u);  // stored, editable, territory 1
  EXPECT_EQ(f->slot, -1);
  EXPECT_EQ(f->ident3, -1);
  EXPECT_EQ(f->cache_index, -1);
  EXPECT_EQ(field_owner(f), l.t);
  // The first table of a chain is its own head; tables added behind it point back to it.
  EXPECT_EQ(l.t->head, l.t);
  EXPECT_EQ(l.t->table_number, -1);
  EXPECT_EQ(table_link_id(l.t), 0u);
  // Ids come from the catalogue's serial numbers.
  field_services().next_serial = [](DatabaseCatalogue*) -> uint32_t { return 0x1000005; };
  // With the hook in place this field takes the next serial number as its id. The hook is cleared
  // straight afterwards so that later fields and tests do not share the number.
  FieldDesc* g = l.add("g");
  field_services().next_serial = nullptr;
  EXPECT_EQ(field_id(g), 0x1000005u);
  EXPECT_EQ(fieldlist_find_by_id(l.t, 0x1000005), g);
  // 0 stands for no field, as in the link id of an unlinked table above, so a search for it finds
  // nothing.
  EXPECT_EQ(fieldlist_find_by_id(l.t, 0), nullptr);
}

// Key fields stand together at the front of the list, so changing the key flag can move a field.
// Each step below starts from the order the step before it left.
TEST(FieldList, KeyOrder) {
  List l;
  FieldDesc* k = l.add("K", kTypeInteger);
  ASSERT_FALSE(field_set_flags(k, kFieldKey, kFieldKey));
  l.add("A");
  l.add("B");
  FieldDesc* c = l.add("C", kTypeDate);
  l.add("D");
  // The third of four non-key fields becomes a key: it moves behind the keys.
  ASSERT_FALSE(field_set_flags(c, kFieldKey, kFieldKey));
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"K", "C", "A", "B", "D"}));
  // A field at the front of the non-key fields does not move.
  FieldDesc* a = l.t->fields->next->next;
  ASSERT_FALSE(field_set_flags(a, kFieldKey, kFieldKey));
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"K", "C", "A", "B", "D"}));
  // A key that stops being one moves to the front of the non-key fields.
  ASSERT_FALSE(field_set_flags(k, 0, kFieldKey));
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"C", "A", "K", "B", "D"}));
  EXPECT_FALSE(k->flags & kFieldKey);
}

TEST(FieldList, KeysRefusedForTypesThatCannotSort) {
  List l;
  FieldDesc* g = l.add("Picture", kTypeGraphic);
  // Kept to show that a refused change leaves the flags as they were.
  uint32_t before = g->flags;
  Err e = field_set_flags(g, kFieldKey, kFieldKey);
  EXPECT_STREQ(e.text(), "Sorry, you can't sort on graphic fields");
  EXPECT_EQ(g->flags, before);

  FieldDesc* f = l.add("Sum", kTypeFormula);
  e = field_set_flags(f, kFieldKey, kFieldKey);
  EXPECT_STREQ(e.text(), "Sorry, you can't sort on formula fields unless the type of the result is known");
  // Once the formula's result type is known it can be a key.
  field_services().compiled_formula = [](FieldDesc*, FieldType* t) {
    *t = kTypeReal;
    return Err();
  };
  // The same request now succeeds because the hook reports a real number as the result type.
  EXPECT_FALSE(field_set_flags(f, kFieldKey, kFieldKey));
  field_services().compiled_formula = nullptr;
  // The hook is gone by now, so the type must have been stored in the field.
  EXPECT_EQ(field_value_type(f), kTypeReal);
  // The type is allowed, so the pending status passed in is what comes back, not a success that
  // would hide it.
  EXPECT_TRUE(field_type_can_key(f, Err::status(1)).is_status());

  // A summary field ignores requests to change its key and descending bits.
  FieldDesc* s = l.add("Total", kTypeInteger);
  // Turns the field into a sum by replacing its kind bits directly. Of the three bits requested
  // next, only the required bit may take effect.
  field_flags_update(s, kKindSum << kFieldKindShift, kFieldKindMask);
  ASSERT_FALSE(field_set_flags(s, kFieldKey | kFieldDescending | kFieldRequired,
                               kFieldKey | kFieldDescending | kFieldRequired));
  EXPECT_EQ(s->flags & (kFieldKey | kFieldDescending | kFieldRequired), kFieldRequired);
}

// Fields become keys from the front, so each is already the first non-key when its turn comes and
// none moves. A single graphic field makes the whole call report an error.
TEST(FieldList, SetAllKeysKeepsTheOrder) {
  List l;
  l.add("A");
  l.add("B", kTypeInteger);
  l.add("C", kTypeReal);
  ASSERT_FALSE(fieldlist_set_all_keys(l.t));
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"A", "B", "C"}));
  for (FieldDesc* f = field_first(l.t); f; f = field_next(f)) EXPECT_TRUE(f->flags & kFieldKey);
  l.add("G", kTypeGraphic);
  EXPECT_TRUE(fieldlist_set_all_keys(l.t).is_error());
}

// A taken name gets "_2", or the next number if it already ends in one: Name_7 becomes Name_8.
// "_x" is not a number, so Name_x becomes Name_x_2. The search goes on past numbers in use, and
// the spelling asked for is kept even when only the case differs.
TEST(FieldNames, UniqueNames) {
  struct Case {
    std::vector<const char*> existing;
    const char* asked;
    const char* given;
  } cases[] = {
      {{"Name"}, "Name", "Name_2"},
      {{"Name", "Name_2"}, "Name", "Name_3"},
      {{"Name_7"}, "Name_7", "Name_8"},
      {{"Name_x"}, "Name_x", "Name_x_2"},
      {{"name"}, "NAME", "NAME_2"},      // names are equal without regard to case
      {{"Other"}, "Name", "Name"},
  };
  for (const Case& c : cases) {
    List l;
    for (const char* n : c.existing) l.add(n);
    // The field starts without a name, so it cannot clash with its own.
    FieldDesc* f = l.add(nullptr);
    ASSERT_FALSE(field_set_name_unique(f, c.asked, true, true));
    EXPECT_STREQ(field_name(f), c.given) << c.asked;
    EXPECT_FALSE(f->flags & kFieldGeneratedName);
  }
  // Without a catalogue behind the list, names are not checked.
  List bare(false);
  bare.add("Name");
  FieldDesc* f = bare.add(nullptr);
  // With false as the third argument the field is marked as having a generated name; the calls
  // above pass true and leave the mark off.
  ASSERT_FALSE(field_set_name_unique(f, "Name", false, true));
  EXPECT_STREQ(field_name(f), "Name");
  EXPECT_TRUE(f->flags & kFieldGeneratedName);
}

// The name already has 255 characters, so "_2" does not fit. The message shows the first 160 of
// them with the suffix, and the field keeps the name it had.
TEST(FieldNames, TooLongToNumber) {
  List l;
  std::string longname(255, 'x');
  l.add(longname.c_str());
  FieldDesc* f = l.add("kept");
  Err e = field_set_name_unique(f, longname.c_str(), true, true);
  EXPECT_EQ(std::string(e.text()), "Field name " + std::string(160, 'x') + "_2 too long");
  EXPECT_STREQ(field_name(f), "kept");
}

// Nameless fields are numbered among themselves. Of two names that differ only in case, the
// earlier stays and the later gets the suffix.
TEST(FieldNames, MakeNamesUnique) {
  List l;
  l.add(nullptr);
  l.add("Price");
  l.add(nullptr);
  l.add("PRICE");
  ASSERT_FALSE(fieldlist_make_names_unique(l.t));
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"FieldName_1", "Price", "FieldName_2", "PRICE_2"}));
}

// Dots, tabs and hard spaces become plain spaces, with a run of dots giving one; spaces at either
// end go, and other punctuation is dropped. The size includes the terminating zero, so 4 leaves
// room for "abc".
TEST(FieldNames, Sanitise) {
  struct Case {
    const char* in;
    int size;
    const char* out;
  } cases[] = {
      {"a..b", 256, "a b"},
      {" lead", 256, "lead"},
      {"tab\there", 256, "tab here"},
      {"keep_-/ \xe9 ok", 256, "keep_-/ \xe9 ok"},
      {"drop!@#$%", 256, "drop"},
      {"trail  ", 256, "trail"},
      {"\xa0hard\xa0space", 256, "hard space"},
      {"abcdef", 4, "abc"},
  };
  for (const Case& c : cases) {
    char out[256];
    name_sanitise(out, c.in, c.size);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST(FieldNames, QualifiedNames) {
  FakeItem customers("Customers");
  FakeItem unnamed("");
  FakeItem hidden("Hidden", kItemNameHidden);
  // Locals are destroyed in reverse order, so view goes before the lists its fields point into,
  // and the items named above outlive all three.
  List base, anonymous, view;
  base.t->item = &customers;
  anonymous.t->item = &unnamed;
  FieldDesc* name = base.add("Name");
  FieldDesc* plain = anonymous.add("Plain");
  FieldDesc* nothing = anonymous.add(nullptr);

  FieldDesc* v1 = view.add("Name");
  v1->source = name;
  FieldDesc* v2 = view.add("Plain");
  v2->source = plain;
  FieldDesc* v3 = view.add(nullptr);
  v3->source = nothing;
  // The table's name comes from the owner of the source field. An empty or hidden table name
  // leaves the field name alone, and a base field, having no source, is never prefixed.
  EXPECT_EQ(qualified(v1), "Customers.Name");
  EXPECT_EQ(qualified(v2), "Plain");
  EXPECT_EQ(qualified(v3), "(No name)");
  EXPECT_EQ(qualified(name), "Name");

  base.t->item = &hidden;
  EXPECT_EQ(qualified(v1), "Name");

  char small[8];
  base.t->item = &customers;
  field_qualified_name(v1, small, sizeof small);
  // Eight bytes hold seven characters and the terminator: the text is cut, not overrun.
  EXPECT_STREQ(small, "Custome");
}

TEST(FieldList, CopyKeepsJoins) {
  List original(false);
  FieldDesc* id = original.add("Id", kTypeInteger);
  // This list has no catalogue, so ids are given by hand; the link id checked on the copy must
  // match this one.
  id->id = 0x1000001;
  original.add("Name");
  TableDesc* second = nullptr;
  ASSERT_FALSE(fieldlist_new(&second));
  // Chains a second table behind the first by hand. Both directions are needed: next leads to it
  // and head leads back.
  second->head = original.t;
  second->table_number = 4;
  original.t->next = second;
  // The link points at a field in the other table. A plain copy of the pointer would tie the new
  // chain to the original's field, which may be freed first.
  second->link_field = id;
  FieldDesc* ref = nullptr;
  ASSERT_FALSE(fieldlist_append_new(second, &ref));
  ASSERT_FALSE(field_set_name(ref, "CustomerId"));
  ref->id = 0x1000003;
  ASSERT_FALSE(flex_strdup("Id * 2", &ref->expression));
  ref->format.flags = kFormatDigitGroups;

  TableDesc* copy = nullptr;
  ASSERT_FALSE(tabledesc_new(&copy, original.t));
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(copy->next->head, copy);
  EXPECT_EQ(copy->next->table_number, 4);
  EXPECT_EQ(copy->next->link_field, copy->fields);  // the copy of Id, not the original
  EXPECT_EQ(table_link_id(copy->next), 0x1000001u);
  FieldDesc* ref_copy = copy->next->fields;
  EXPECT_STREQ(field_name(ref_copy), "CustomerId");
  EXPECT_STREQ(ref_copy->expression.bytes(), "Id * 2");
  // The text is equal but the storage is not, so each side can change or free its own expression.
  EXPECT_NE(ref_copy->expression.bytes(), ref->expression.bytes());
  EXPECT_EQ(ref_copy->format.flags, kFormatDigitGroups);
  EXPECT_EQ(ref_copy->owner, copy->next);
  // Freed by hand, because the fixture struct owns only the original.
  EXPECT_FALSE(fieldlist_free(copy, Err()));
}

TEST(FieldList, FailedCopyFreesWhatItBuilt) {
  // The copy fails at its first name; under AddressSanitizer nothing leaks.
  List original(false);
  for (const char* n : {"A", "B", "C"}) ASSERT_NE(original.add(n), nullptr);
  TableDesc* copy = nullptr;
  // Made after the original is complete, so the failing allocation falls inside the copy.
  FlexFailNext fail(1);
  Err e = tabledesc_new(&copy, original.t);
  EXPECT_STREQ(e.text(), "Not enough memory available");
  // The caller gets nothing to free after a failure, and the original's list must be untouched.
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(names(original.t), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(FieldList, DeleteAndLookups) {
  List l;
  FieldDesc* a = l.add("Alpha");
  FieldDesc* b = l.add("Beta");
  FieldDesc* c = l.add("Gamma");
  FieldDesc* first = nullptr;
  FieldDesc* second = nullptr;
  // The second result reports a further field of the same name. It is null here, as one field
  // matches, and the search ignores case.
  view_find_field_any(l.t, "BETA", &first, &second);
  EXPECT_EQ(first, b);
  EXPECT_EQ(second, nullptr);
  view_find_field_any(l.t, "Delta", &first, &second);
  // A failed search overwrites the earlier result with null, so a stale pointer cannot pass for a
  // match.
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(fieldlist_find_named(l.t, "gamma"), c);
  EXPECT_STREQ(field_check_found(nullptr, "Delta").text(), "Field 'Delta' not found");
  EXPECT_FALSE(field_check_found(a, "Alpha"));

  List view;
  FieldDesc* shows = view.add("Shows beta");
  shows->source = b;
  EXPECT_TRUE(field_derives_from(shows, b));
  EXPECT_FALSE(field_derives_from(b, shows));
  EXPECT_TRUE(field_is_derived(shows));
  EXPECT_EQ(field_base_field(shows), b);
  EXPECT_EQ(fieldlist_find_source(view.t, b), shows);
  // The link is cut before b is deleted, as the view's field would otherwise keep a pointer to a
  // freed field.
  shows->source = nullptr;

  field_delete(b);
  EXPECT_EQ(names(l.t), (std::vector<std::string>{"Alpha", "Gamma"}));
}

// The view's first field bears just the name that its source has when qualified, "Orders.Total",
// so it is dropped under an item with kItemHidesRepeats. The second was given a name of its own
// and stays.
TEST(FieldList, DropDuplicateNames) {
  FakeItem repeats("Orders", kItemHidesRepeats);
  List base, view(false);
  base.t->item = &repeats;
  FieldDesc* total = base.add("Total");
  FieldDesc* other = base.add("Other");
  FieldDesc* dup = view.add("Orders.Total");
  dup->source = total;
  FieldDesc* renamed = view.add("Sum");
  renamed->source = other;
  fieldlist_drop_duplicate_names(view.t);
  EXPECT_EQ(names(view.t), (std::vector<std::string>{"Sum"}));
}

TEST(FieldList, ServicesAreCalledOnFree) {
  // Static, so that the lambdas can count without capturing. They are set to 0 on the next line
  // because a repeated run in the same process would keep the old counts.
  static int buffers_freed, errlist_calls;
  buffers_freed = errlist_calls = 0;
  field_services().record_buffer_free = [](RecordBuffer*, Err pending) {
    ++buffers_freed;
    return pending;
  };
  field_services().errlist_remove_field = [](FieldDesc*, int) { ++errlist_calls; };
  TableDesc* t = nullptr;
  ASSERT_FALSE(fieldlist_new(&t));
  // Only its address is used. The hook above counts the call and never reads the buffer.
  static int buffer_stand_in;
  t->record_buffer = reinterpret_cast<RecordBuffer*>(&buffer_stand_in);
  FieldDesc* f = nullptr;
  ASSERT_FALSE(fieldlist_append_new(t, &f));
  ASSERT_FALSE(flex_strdup("cached", &t->cache));
  // The pending status must travel through the freeing, including the buffer hook that hands it
  // on, and come back to the caller. The list is freed here by hand so that this result can be
  // checked.
  EXPECT_TRUE(fieldlist_free(t, Err::status(1)).is_status());
  EXPECT_EQ(buffers_freed, 1);
  EXPECT_EQ(errlist_calls, 2);
  // Resets the whole set of hooks, so lists freed by later tests do not call the counters.
  field_services() = FieldServices{};
}

}  // namespace QB_FILE_NS
