// The layout a text file is shown with, and exports whose fields follow
// the frames of a layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../layouts/sample_layout.h"
#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_object.h"
#include "storage/system/catalogue_loading.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "support/tool_run.h"
#include "transfer/export_text.h"
#include "transfer/import_database.h"
#include "transfer/import_table.h"
#include "transfer/text_layout.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

// The three vectors run in parallel: index i in each describes the same frame, and read_back
// pushes to all of them together. Frames without a stored field name are left out.
struct Shown {
  std::vector<std::string> fields;    // field frames in drawing order
  std::vector<std::string> captions;  // their captions' texts
  std::vector<int32_t> tops;
};

// Reads the layout's stored definition into a chain over the table.
Shown read_back(const LayoutEntry* e, TableDesc* t, const std::string* picture = nullptr) {
  Shown s;
  WindowRecord* chain = nullptr;
  EXPECT_FALSE(dbwin_chain_new(&chain, nullptr, nullptr, nullptr));
  // The chain only borrows the table, which belongs to the caller's open database handle.
  chain->fields = t;
  Err err = dbwin_drop_layout(chain, 0, 0, reinterpret_cast<const uint8_t*>(e->definition.bytes()),static_cast<size_t>(e->definition_length),
                              kDropWhole | kDropObjects, nullptr);
  EXPECT_FALSE(err) << err.text();
  for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o)) {
    // A whole layout read keeps each frame's stored field name; views bind them.
    if (o->field_name.empty()) continue;
    s.fields.push_back(o->field_name);
    // A frame without a partner gets "-", so captions stays the same length as fields and a
    // missing caption shows up as a mismatch.
    s.captions.push_back(o->partner ? o->partner->frame->text : "-");
    s.tops.push_back(o->box[3]);
  }
  if (picture) {
    // Sample values show where the field frames stand.
    for (LayoutObject* o = objlist_first(chain); o; o = objlist_next(o))
      if (!o->field_name.empty()) { EXPECT_FALSE(frame_set_text(o->frame, kValueText, "(value)", 7)); }
    // Drawing happens only when a picture path is given; otherwise the check rests on the objects
    // alone.
    sample::Screen screen(520, 200);
    EXPECT_FALSE(layout_redraw(chain, 0, 0.0025, nullptr, screen.block));
    EXPECT_TRUE(screen.image->save_png(picture->c_str()));
  }
  // The borrowed table is taken off the chain before the chain is deleted, because the caller goes
  // on using it until the database is closed.
  chain->fields = nullptr;
  EXPECT_FALSE(dbwin_delete_chain(chain, Err()));
  return s;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  // dir_ must stay declared before profile_: members are initialised in declaration order, and
  // profile_ is built from dir_.
  TextLayoutTest() : dir_("text_layout"), profile_(dir_, true) {}
  TestDir dir_;
  ProfileScope profile_;
};

TEST_F(TextLayoutTest, EveryFieldGetsAFrameAndCaptionInFieldOrder) {
  const std::string csv = dir_.path("people.csv");
  write_file(csv, "Name,Town,Age\nAnn,Leeds,30\n");
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(open_as(csv, kFileCsv, &h));
  TableDesc* t = first_table(h);
  LayoutEntry* first = nullptr;
  // The catalogue makes a new layout entry for the table and hands it back through the pointer;
  // read_back then checks the definition stored in it.
  Err e = text_default_layout(h->catalogue, kImportTableNumber, &first);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(first->number, kLayoutFirstNumber);
  EXPECT_EQ(first->table, kImportTableNumber);
  EXPECT_EQ(first->page[27], 0) << "three frames fit the sheet: the box is not widened";
  EXPECT_EQ(first->page[29], 0);
  const std::string picture = std::string(QB_PICTURES_OUT) + "/text_default_layout.png";
  const Shown s = read_back(first, t, &picture);
  EXPECT_EQ(s.fields, (std::vector<std::string>{"Name", "Town", "Age"})) << "the surrogate ID has no frame";
  // Each caption carries the name of its own field, so the two lists must be equal element by
  // element.
  EXPECT_EQ(s.captions, s.fields);
  ASSERT_EQ(s.tops.size(), 3u);
  // Tops fall from one field to the next, so the frames run down the sheet in field order.
  EXPECT_GT(s.tops[0], s.tops[1]);
  EXPECT_GT(s.tops[1], s.tops[2]);
  LayoutEntry* second = nullptr;
  ASSERT_FALSE(text_default_layout(h->catalogue, kImportTableNumber, &second));
  // A second call does not return the first layout again but adds another under the next number.
  EXPECT_EQ(second->number, kLayoutFirstNumber + 1);
  EXPECT_EQ(std::string(text_default_layout(h->catalogue, 99, &second).text()), "Internal error: record lookup failed");
  ASSERT_FALSE(dbfile_close(h, Err()));
}

TEST_F(TextLayoutTest, ManyFieldsWidenTheLayoutBoxDownwards) {
  std::string line;
  // Builds "F0,F1,...,F39"; the comma goes before every name except the first, so no empty column
  // arises at either end.
  for (int i = 0; i < 40; ++i) line += (i ? "," : "") + std::string("F") + std::to_string(i);
  const std::string csv = dir_.path("wide.csv");
  // The file is a heading line with no records, which is enough because the layout depends on the
  // fields only.
  write_file(csv, line + "\n");
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(open_as(csv, kFileCsv, &h));
  LayoutEntry* l = nullptr;
  ASSERT_FALSE(text_default_layout(h->catalogue, kImportTableNumber, &l));
  // With three fields page[29] stayed 0; forty frames no longer fit, so the box values are filled
  // in and page[28] drops below -842000.
  EXPECT_LT(l->page[28], -842000);
  EXPECT_EQ(l->page[29], 595000);
  EXPECT_EQ(read_back(l, first_table(h)).fields.size(), 40u);
  ASSERT_FALSE(dbfile_close(h, Err()));
}

// A chain showing fields of the table (by pointer) and a caption.
class ShownFields {
 public:
  explicit ShownFields(TableDesc* t) {
    EXPECT_FALSE(dbwin_chain_new(&chain_, nullptr, nullptr, nullptr));
    chain_->fields = t;
  }
  // Detaches the borrowed table before deleting the chain, so an instance must go out of scope
  // while the database is still open.
  ~ShownFields() {
    chain_->fields = nullptr;
    EXPECT_FALSE(dbwin_delete_chain(chain_, Err()));
  }
  // Passing null adds a caption instead of a field frame. Each box is 20000 high and the next
  // starts 30000 lower, leaving a gap of 10000: the first spans -20000 to 0, the second -50000 to
  // -30000.
  void add(FieldDesc* f) {
    const int32_t box[4] = {0, top_ - 20000, 100000, top_};
    top_ -= 30000;
    LayoutObject* o = nullptr;
    ASSERT_FALSE(dbwin_add_visible(chain_, f ? 2 : 3, nullptr, box, 0, &o));
    o->field = f;
    // The id is copied at this moment, so a field whose id is still 0 is known to the frame by its
    // pointer alone.
    o->field_id = f ? f->id : 0;
  }
  const WindowRecord* chain() const { return chain_; }

 private:
  WindowRecord* chain_ = nullptr;
  int32_t top_ = 0;
};

// Returns null when no field has the name. Given to ShownFields::add, that null would quietly
// become a caption, so a misspelt name shows only in the later checks.
FieldDesc* named(TableDesc* t, const char* name) {
  for (FieldDesc* f = field_first(t); f; f = f->next)
    if (field_name(f) && std::string(field_name(f)) == name) return f;
  return nullptr;
}

TEST_F(TextLayoutTest, AnExportWritesTheFieldsInTheLayoutsOrder) {
  const std::string csv = dir_.path("items.csv");
  // The quoted comma in "York, UK" must not split the field, or Bob's Age would not come out as
  // 41.
  write_file(csv, "Name,Town,Age\nAnn,Leeds,30\nBob,\"York, UK\",41\n");
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(open_as(csv, kFileCsv, &h));
  TableDesc* t = first_table(h);
  {
    // The inner scope deletes the chain before the database is closed below.
    ShownFields shown(t);
    shown.add(named(t, "Age"));
    shown.add(nullptr);  // a caption: no field
    shown.add(named(t, "Name"));
    shown.add(named(t, "Age"));  // shown twice: written once
    shown.add(named(t, "ID"));   // the surrogate is never written
    const std::string out = dir_.path("out.txt");
    ExportCounts counts;
    Err e = export_table_to_text_file(t, out.c_str(), kFileText, &counts, shown.chain());
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(counts.records, 2);
    // Text output is tab-separated with CRLF line ends and a heading line. Columns follow the
    // first appearance of each field, so Age precedes Name, and Town is absent because no frame
    // shows it.
    EXPECT_EQ(read_file(out), "Age\tName\r\n30\tAnn\r\n41\tBob\r\n");
  }
  {
    // A shown field still without an id gets the catalogue's next serial.
    FieldDesc* town = named(t, "Town");
    town->id = 0;
    ShownFields shown(t);
    shown.add(town);
    TableDesc* list = nullptr;
    std::vector<FieldDesc*> sources;
    ASSERT_FALSE(export_field_list(&list, t, kFileCsv, &sources, shown.chain()));
    EXPECT_NE(town->id, 0u);
    // sources holds the table's own field for each entry of the export list, while the list has
    // its own descriptors that the caller frees with fieldlist_free.
    ASSERT_EQ(sources, std::vector<FieldDesc*>{town});
    EXPECT_EQ(field_id(field_first(list)), town->id);
    EXPECT_STREQ(field_name(field_first(list)), "Town");
    ASSERT_FALSE(fieldlist_free(list, Err()));
  }
  {
    // Without a layout: every field in table order.
    TableDesc* list = nullptr;
    ASSERT_FALSE(export_field_list(&list, t, kFileCsv));
    EXPECT_EQ(field_names(list), (std::vector<std::string>{"Name", "Town", "Age"}));
    ASSERT_FALSE(fieldlist_free(list, Err()));
  }
  ASSERT_FALSE(dbfile_close(h, Err()));
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// A stored layout "Order" of the imported table showing Age, then Name,
// beside the one the import made.
void store_layout(const std::string& db) {
  // A failed ASSERT leaves only this helper, so the calling test would carry on and fail at its
  // own checks.
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindDatabase));
  ASSERT_FALSE(dbfile_ensure_loaded(h, false));
  TableDesc* t = first_table(h);
  ASSERT_NE(t, nullptr);
  std::string written;
  {
    ShownFields shown(t);
    shown.add(named(t, "Age"));
    shown.add(named(t, "Name"));
    // ShownFields binds frames by pointer only; the names are filled in here because a stored
    // definition is read back by field name.
    for (LayoutObject* o = objlist_first(shown.chain()); o; o = objlist_next(o))
      o->field_name = field_name(o->field);
    ASSERT_FALSE(layout_write_stored(const_cast<WindowRecord*>(shown.chain()), nullptr, kCopyWhole | kCopyObjects,
                                     nullptr, &written));
  }
  LayoutEntry* e = nullptr;
  // The import already took kLayoutFirstNumber for the default layout, hence the next number.
  ASSERT_FALSE(cat_layout_new(h->catalogue, t->table_number, kLayoutFirstNumber + 1, "Order", &e));
  ASSERT_FALSE(flex_alloc(static_cast<long>(written.size()), &e->definition));
  std::memcpy(e->definition.bytes(), written.data(), written.size());
  // The length is kept beside the buffer, since the definition is raw bytes and read_back passes
  // both on.
  e->definition_length = static_cast<long>(written.size());
  e->stored_table = e->stored_number = -1;
  // The layout itself is stored first, then the directory that lists the layouts is written.
  ASSERT_FALSE(h->catalogue->handle->store_layout(e));
  ASSERT_FALSE(catalogue_write_layout_directory(h->catalogue));
  // The flush runs first, as the argument of the close, and its error is handed to the close, so
  // one check covers both.
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

TEST_F(TextLayoutTest, TheToolExportsTheFieldsAStoredLayoutShows) {
  const std::string csv = dir_.path("people.csv");
  write_file(csv, "Name,Town,Age\nAnn,Leeds,30\nBob,York,41\n");
  const std::string db = dir_.path("people.qb1");
  ASSERT_FALSE(import_into_new_database(csv.c_str(), kFileCsv, db.c_str(), nullptr));
  {
    // The import stored the default layout of its table.
    DatabaseHandle* h = nullptr;
    // This handle is closed at the end of the block, before store_layout opens the same file for
    // its own changes.
    ASSERT_FALSE(dbfile_open(&h, db.c_str(), kKindDatabase));
    ASSERT_FALSE(dbfile_ensure_loaded(h, false));
    TableDesc* t = first_table(h);
    LayoutEntry* made = cat_find_layout(h->catalogue, kLayoutFirstNumber, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->table, t->table_number);
    // The definition is loaded again from the file before read_back uses its bytes.
    ASSERT_FALSE(catalogue_reload_layout(made));
    EXPECT_EQ(read_back(made, t).fields, (std::vector<std::string>{"Name", "Town", "Age"}));
    ASSERT_FALSE(dbfile_close(h, Err()));
  }
  store_layout(db);
  const std::string tool = std::string(QB_QBTOOL) + " export " + db + " people ";
  // The layout was stored as "Order" but is asked for as "order", so the lookup must ignore case.
  const ToolRun r = run_tool(tool + dir_.path("out.csv") + " --layout order");
  EXPECT_EQ(r.out, "2 records\n");
  // In CSV output every value is quoted, numbers included, while the heading is not; Town is
  // missing because the layout does not show it.
  EXPECT_EQ(read_file(dir_.path("out.csv")), "Age,Name\r\n\"30\",\"Ann\"\r\n\"41\",\"Bob\"\r\n");
  // The error stream is redirected into the output so that the message can be searched for in
  // missing.out.
  const ToolRun missing = run_tool(tool + dir_.path("none.csv") + " --layout Nowhere 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no layout 'Nowhere'"), std::string::npos) << missing.out;
}

}  // namespace QB_FILE_NS
