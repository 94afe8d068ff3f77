/*
 * Decides whether a field may be typed into from its own flags, then from the database of its
 * record's head.
 */
#include "recordviews/editor/field_access.h"

#include "catalogue/database/database_catalogue.h"
#include "fields/field_desc.h"
#include "layouts/model/layout_object.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {
constexpr uint32_t kFieldWrite = 0x2000000;
}  // namespace

bool view_field_write_access(const LayoutObject* o) {
  if (!o || !o->field) return true;
  if (!(field_flags(o->field) & kFieldWrite)) return false;
  const WindowRecord* r = o->owner;
  const WindowRecord* head = r ? (r->head ? r->head : r) : nullptr;
  // With no owner or no database, the field flag alone decides.
  return !(head && head->database && cat_file_read_only(head->database));
}

}  // namespace qb::recordviews
