#include "transfer/text_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/database/database_catalogue.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/tables/table_list.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/views/window_chain.h"
#include "fields/field_desc.h"
#include "layouts/designer/designer_select.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr int32_t kLeft = 216000;       // where field frames start; captions stand before
constexpr int32_t kWidth = 288000;
constexpr int32_t kHeight = 25000;
constexpr int32_t kPictureWidth = 144000, kPictureHeight = 108000;
constexpr int32_t kGap = 10000;
constexpr int32_t kCaptionLeft = 10000;
constexpr int32_t kCaptionGap = 6000;
// A result's columns: a frame as wide as a short value, its caption about
// as wide as the name (a letter's width of the default font at most).
constexpr int32_t kColumnWidth = 100000;
constexpr int32_t kLetterWidth = 9000;
constexpr int32_t kA4Width = 595000, kA4Height = 842000;

int32_t next_layout_number(const DatabaseCatalogue* catalogue) {
  int32_t highest = kLayoutFirstNumber - 1;
  for (const LayoutEntry* e = catalogue->layouts; e; e = e->next) highest = std::max(highest, e->number);
  return highest + 1;
}

// A field's caption: its name after the table's.
const char* caption_of(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// The height of a field's row: a picture gets room to be seen.
int32_t row_height(const FieldDesc* f) { return field_type(f) == kTypeGraphic ? kPictureHeight : kHeight; }

// Where a field's frame and caption go: the caption from `caption_left`
// to `frame_left` (less a gap), the frame from `frame_left`, `width`
// across (0: the width its kind takes), their tops at `top`.
struct RowPlace {
  int32_t top = -kGap;
  int32_t caption_left = kCaptionLeft;
  int32_t frame_left = kLeft;
  int32_t width = 0;
};

// One field frame bound to `f` and its caption; with `by_name` the frame
// finds its field again by name only.
Err add_field_row(WindowRecord* chain, FieldDesc* f, const RowPlace& at, bool by_name = false) {
  const bool picture = field_type(f) == kTypeGraphic;
  const int32_t width = picture ? kPictureWidth : at.width ? at.width : kWidth;
  const int32_t box[4] = {at.frame_left, at.top - row_height(f), at.frame_left + width, at.top};
  LayoutObject* object = nullptr;
  // A value frame: live, so that it takes input and stands in the tab order;
  // outlined while empty and resizable in design, as a frame placed there
  // is (but for the fixed-size pictures of a Boolean or a file).
  uint32_t bits = uint32_t(kObjLive) | uint32_t(kObjOutlined) | uint32_t(kObjResizable);
  if (field_type(f) == kTypeBoolean || field_type(f) == kTypeFile) bits &= ~uint32_t(kObjResizable);
  QB_TRY(dbwin_add_object(chain, 2, nullptr, box, 0, &object, bits,
                          kObjHidden | kObjLive | kObjOutlined | kObjResizable));
  object->field = f;
  object->field_id = by_name ? 0 : field_id(f);
  const char* name = field_name(f);
  object->field_name = name ? name : "";
  frame_set_kind(object->frame, field_type_display_class(object));
  if (!name || !*name) return Err();
  const char* shown = caption_of(name);
  const int32_t caption[4] = {at.caption_left, at.top - kHeight, at.frame_left - kCaptionGap, at.top};  // one line, at the top
  LayoutObject* label = nullptr;
  QB_TRY(dbwin_add_visible(chain, 3, nullptr, caption, 0, &label));
  label->frame->style.align = 2;
  QB_TRY(frame_set_text(label->frame, kValueText, shown, static_cast<long>(std::strlen(shown))));
  object->partner = label;
  label->partner = object;
  return Err();
}

// The chain written in its stored form; `box` gets the page box: the
// sheet, grown to hold every frame.
Err write_definition(WindowRecord* chain, std::string* definition, int32_t box[4]) {
  const int32_t sheet[4] = {0, -kA4Height, kA4Width, 0};
  int32_t extent[4];
  layout_frames_bbox(chain, 0, 0, extent);
  std::copy(sheet, sheet + 4, box);
  if (layout_box_empty(extent)) return layout_write_stored(chain, box, kCopyWhole | kCopyObjects, nullptr, definition);
  box[1] = std::min(box[1], extent[1]);
  box[2] = std::max(box[2], extent[2]);
  // The record is as deep as its frames and a gap below them, not the
  // whole sheet: printed, as many records as fit go on each page.
  const int32_t record[4] = {0, std::max(box[1], extent[1] - kGap), box[2], 0};
  return layout_write_stored(chain, record, kCopyWhole | kCopyObjects, nullptr, definition);
}

}  // namespace

Err layout_chain_new(DatabaseCatalogue* catalogue, int32_t table, WindowRecord** chain_out) {
  *chain_out = nullptr;
  TableDesc* t = cat_find_table(catalogue, table);
  if (!t) return err_make(1, "ErBadRec");
  const int32_t sheet[4] = {0, -kA4Height, kA4Width, 0};
  WindowRecord* chain = nullptr;
  QB_TRY(dbwin_chain_new(&chain, nullptr, nullptr, sheet));
  chain->fields = t;
  chain->database = catalogue;
  *chain_out = chain;
  return Err();
}

Err layout_entry_from_chain(DatabaseCatalogue* catalogue, int32_t table, WindowRecord* chain,
                            LayoutEntry** layout_out) {
  *layout_out = nullptr;
  std::string definition;
  int32_t box[4];
  Err made = write_definition(chain, &definition, box);
  chain->fields = nullptr;
  QB_TRY(dbwin_delete_chain(chain, made));
  LayoutEntry* entry = nullptr;
  QB_TRY(cat_layout_new(catalogue, table, next_layout_number(catalogue), nullptr, &entry));
  entry->page[0] = 1;
  // The print settings a layout read without them gets: flags 1, one
  // record across, at 100%, every record.
  const int32_t print[7] = {1, 0, 0, 1, 100, 0, 0};
  std::copy(print, print + 7, entry->page + 1);
  entry->page[9] = kA4Width;
  entry->page[10] = kA4Height;
  entry->page[16] = 100;
  // The page settings keep a layout box only when it differs from the sheet.
  if (box[1] != -kA4Height || box[2] != kA4Width) std::copy(box, box + 4, entry->page + 27);
  Err e = flex_alloc(static_cast<long>(definition.size()), &entry->definition);
  if (e) return cat_layout_free(&catalogue->layouts, e);
  std::memcpy(entry->definition.bytes(), definition.data(), definition.size());
  entry->definition_length = static_cast<long>(definition.size());
  *layout_out = entry;
  return Err();
}

namespace {

// A table's fields one below the other; a result's columns side by side
// in one row, each caption before its frame, to be read as a list.
Err rows_layout(DatabaseCatalogue* catalogue, int32_t table, TableDesc* fields, LayoutEntry** layout_out) {
  *layout_out = nullptr;
  WindowRecord* chain = nullptr;
  QB_TRY(layout_chain_new(catalogue, table, &chain));
  const bool across = fields != nullptr;
  if (across) chain->fields = fields;
  RowPlace at;
  if (across) at.width = kColumnWidth;
  for (FieldDesc* f = field_first(chain->fields); f; f = f->next) {
    if (f->flags & kFieldSurrogate) continue;
    if (across) {
      const char* name = field_name(f);
      const auto letters = static_cast<int32_t>(std::strlen(caption_of(name ? name : "")));
      at.frame_left = at.caption_left + letters * kLetterWidth + kCaptionGap;
    }
    // A frame that cannot be made ends the layout there.
    if (add_field_row(chain, f, at, across)) break;
    if (across)
      at.caption_left = at.frame_left + (field_type(f) == kTypeGraphic ? kPictureWidth : kColumnWidth) + kGap;
    else
      at.top -= row_height(f) + kGap;
  }
  return layout_entry_from_chain(catalogue, table, chain, layout_out);
}

}  // namespace

Err text_default_layout(DatabaseCatalogue* catalogue, int32_t table, LayoutEntry** layout_out) {
  return rows_layout(catalogue, table, nullptr, layout_out);
}

Err fields_default_layout(DatabaseCatalogue* catalogue, int32_t table, TableDesc* fields,
                          LayoutEntry** layout_out) {
  if (!fields) return err_make(1, "ErBadRec");
  return rows_layout(catalogue, table, fields, layout_out);
}

}  // namespace qb::transfer
