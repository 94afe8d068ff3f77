/*
 * Builds, shares and frees catalogues of two kinds: those loaded from an open database through its
 * link, and working copies derived from another catalogue or from nothing. Only derived ones stand
 * on the global open list, where cat_derive finds an existing copy of the same source and adds a
 * reference instead of copying again. A copy points at its source without counting a reference,
 * but holds a layout lock on the source's link, given back when either of the two is freed. Errors
 * travel as a pending value through the release steps, so that clean-up goes on after a failure.
 */
#include "catalogue/database/database_catalogue.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/items/item_checks.h"
#include "catalogue/queries/query_model.h"
#include "catalogue/layouts/summary_conversion.h"
#include "catalogue/items/item_chunks.h"
#include "catalogue/layouts/layout_entry.h"
#include "catalogue/layouts/layout_hooks.h"
#include "catalogue/tables/table_list.h"
#include "host/text/messages.h"

namespace {

constexpr uint32_t kRightOpen = 1u << 1;
// Bits 0 to 10 and bit 30. kRightOpen is bit 1 and so among them, which lets cat_login accept a
// catalogue without a link.
constexpr uint32_t kAllRights = 0x400007FF;
constexpr uint32_t kAccessBits = 0x3000000;
constexpr uint32_t kFetchOnLoad = 7;
constexpr uint32_t kFetchOnDerive = 0x6F;

// The open-catalogue list (derived catalogues) and the identifiers it hands
// out.  Touched only by the thread that holds the program's baton.
DatabaseCatalogue* g_open_list = nullptr;
// Starts at 1, because cat_display_name takes an id of 0 as none.
uint32_t g_next_id = 1;

const DatabaseCatalogue* root_of(const DatabaseCatalogue* c) {
  // Parents form a chain without cycles (a catalogue is derived from one
  // made before it); the bound only guards against a damaged chain.
  for (int steps = 0; c && c->parent && steps < 1000; ++steps) c = c->parent;
  return c;
}

// Does nothing for a catalogue that is not on the list, such as one from cat_create, so
// free_catalogue can call it for both kinds.
void unlink_open(DatabaseCatalogue* c) {
  for (DatabaseCatalogue** p = &g_open_list; *p; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      c->next = nullptr;
      return;
    }
  }
}

Err new_catalogue(DatabaseLink* handle, DatabaseCatalogue** out) {
  *out = new (std::nothrow) DatabaseCatalogue;
  if (!*out) return err_make(1, "flex2");
  (*out)->handle = handle;
  return Err();
}

// --- Loading --------------------------------------------------------------------

Err load_action(DatabaseCatalogue* c) {
  c->action = nullptr;
  FlexAnchor row;
  long length = 0;
  Err e = c->handle->read_row(kRowDatabaseAction, &row, &length);
  if (!e && length > 0) {
    // The row holds the script text; it is kept as a terminated copy.
    e = flex_realloc(length + 1, &row);
    if (!e) {
      row.bytes()[length] = '\0';
      // The address is taken only after the block has grown, since growing can move it.
      const char* text = row.bytes();
      e = cat_action_get_set(&c->action, &text, 1);
    }
  }
  return flex_free_pass(&row, e);
}

// An empty row leaves the catalogue without items, and the file version is not asked for. load
// then finds no tables and reads their definitions through the link instead.
Err load_items(DatabaseCatalogue* c) {
  FlexAnchor row;
  long length = 0;
  Err e = c->handle->read_row(kRowCatalogue, &row, &length);
  uint32_t version = 0;
  if (!e && length > 0) e = c->handle->file_version(&version, 0);
  if (!e && length > 0)
    e = cat_load_chunks(c, {reinterpret_cast<const uint8_t*>(row.bytes()), length}, cat_file_row_options(version));
  QB_TRY(flex_free_pass(&row, e));
  const char* blank = msgs_lookup("NoQName");
  for (CatalogueItem* i = c->items; i; i = i->next) {
    i->flags &= ~kItemClearedAtLoad;
    cat_kept_bytes_take_flags(i);
    if (!i->item_name()) QB_TRY(cat_item_set_name(i, blank));
  }
  return Err();
}

// The order of the two passes matters. An item with neither keys nor a kept result first gives up
// its slot; if it alone referred to slot n, the second pass finds n unused by table or item and
// resets it in the same load.
Err reset_unused_slots(DatabaseCatalogue* c) {
  for (CatalogueItem* i = c->items; i; i = i->next)
    if (i->index_slot != -1 && i->key_list.empty() && !cat_item_keeps_result(i)) i->index_slot = -1;
  int32_t count = c->handle->slot_count();
  for (int32_t n = kFirstTableNumber; n < count; ++n) {
    bool used = cat_find_table(c, n) != nullptr;
    for (CatalogueItem* i = c->items; i && !used; i = i->next) used = i->index_slot == n;
    if (!used) QB_TRY(c->handle->reset_unused_slot(n));
  }
  return Err();
}

// No link or a new file means nothing to read, and both succeed with the catalogue left empty. A
// remote catalogue is filled by its link, so the slot, item and summary steps at the end run for
// local files only.
Err load(DatabaseCatalogue* c) {
  DatabaseLink* h = c->handle;
  if (!h || (h->file_flags() & kDbFileNew)) return Err();
  QB_TRY(load_action(c));
  if (cat_is_remote(c)) return h->fetch_catalogue(c, kFetchOnLoad);
  QB_TRY(load_items(c));
  if (!c->tables) {
    QB_TRY(h->read_table_definitions(c));
    for (TableDesc* t = cat_next_real_table(c, nullptr); t; t = cat_next_real_table(c, t))
      QB_TRY(cat_ensure_table_item(c, t));
  }
  QB_TRY(reset_unused_slots(c));
  QB_TRY(cat_check_items(c));
  return cat_convert_old_summaries(c);
}

// --- Deriving -------------------------------------------------------------------

Err copy_contents(DatabaseCatalogue* to, DatabaseCatalogue* from) {
  // A remote source is fetched anew through its own link into the copy. A local one is copied node
  // by node from memory, tables before items.
  if (cat_is_remote(from)) {
    QB_TRY(from->handle->fetch_catalogue(to, kFetchOnDerive));
    cat_clear_table_item_fields(to);
  } else {
    for (TableDesc* t = cat_next_real_table(from, nullptr); t; t = cat_next_real_table(from, t)) {
      TableDesc* copy = nullptr;
      QB_TRY(cat_table_copy(to, t, &copy));
    }
    for (CatalogueItem* i = from->items; i; i = i->next) {
      // Items with temporary numbers stay with the source and do not enter the copy.
      if (cat_is_temporary_number(i->number)) continue;
      CatalogueItem* copy = nullptr;
      QB_TRY(cat_item_copy(&copy, i));
      copy->flags &= ~kItemNotStored;
      cat_item_link(to, copy);
    }
  }
  cat_recompute_serial(to);
  for (LayoutEntry* e = from->layouts; e; e = e->next)
    QB_TRY(cat_add_layout(to, e, nullptr, false, false, nullptr));
  return Err();
}

Err make_derived(DatabaseCatalogue* source, DatabaseCatalogue** out) {
  DatabaseCatalogue* c = nullptr;
  QB_TRY(new_catalogue(nullptr, &c));
  c->next = g_open_list;
  g_open_list = c;
  c->id = g_next_id++;
  Err e;
  if (source) {
    if (source->handle) e = source->handle->layout_lock(2, +1);
    if (!e) {
      // Set only once the lock is held: free_catalogue gives a lock back whenever the parent has a
      // link, so a parent set before a failed lock would release one that was never taken.
      c->parent = source;
      e = cat_action_new(&c->action, source->action);
    }
    if (!e) e = copy_contents(c, source);
  } else {
    c->next_serial = cat_random_serial();
  }
  // Whatever the filling marked for storing is dropped, so a new catalogue starts with nothing
  // pending.
  c->store_pending = 0;
  if (e) return cat_release(c, e);
  *out = c;
  return Err();
}

// --- Releasing ------------------------------------------------------------------

void detach_children(DatabaseCatalogue* c, Err* pending) {
  // Children may outlive their source. Each child's lock is given back now and its parent cleared,
  // so that freeing the child later neither follows a dead pointer nor unlocks a second time.
  for (DatabaseCatalogue* child = g_open_list; child; child = child->next) {
    if (child->parent != c) continue;
    if (c->handle) {
      Err e = c->handle->layout_lock(2, -1);
      if (!*pending) *pending = e;
    }
    child->parent = nullptr;
    // The child's layouts may name layouts of c as their source. These pointers must go before
    // free_catalogue frees the layouts of c.
    for (LayoutEntry* l = child->layouts; l; l = l->next)
      for (LayoutEntry* p = c->layouts; p; p = p->next)
        if (l->source == p) l->source = nullptr;
  }
}

// Detaching the children comes first, because it still needs the link and the layouts of c. The
// later steps run even when an earlier one has failed.
Err free_catalogue(DatabaseCatalogue* c, Err pending) {
  detach_children(c, &pending);
  unlink_open(c);
  pending = cat_set_linked(c, nullptr, std::move(pending));
  pending = cat_layouts_free(c, std::move(pending));
  pending = cat_close_checked_items(c, std::move(pending));
  // Query models hold references to other items of the catalogue: they go
  // first, while every item they refer to is still there.
  std::vector<QueryModel*> models;
  for (CatalogueItem* head : {c->items, c->removed})
    for (CatalogueItem* i = head; i; i = i->next)
      if (i->model) {
        models.push_back(i->model);
        // Cleared so that no item points at a model once the loop below has freed it.
        i->model = nullptr;
      }
  for (QueryModel* m : models)
    if (catalogue_services().query_model_free) pending = catalogue_services().query_model_free(&m, std::move(pending));
  // Every item goes with its catalogue, referenced or not: nothing can reach
  // it through the catalogue any more.
  for (CatalogueItem** head : {&c->items, &c->removed}) {
    while (CatalogueItem* i = *head) {
      *head = i->next;
      i->next = nullptr;
      i->live = 0;
      i->flags |= kItemChanged;
      if (i->lock_source) {
        Err e = cat_query_unlock_level(i, 2);
        if (!pending) pending = e;
      }
      pending = cat_item_free(i, std::move(pending));
    }
  }
  // Gives back the lock that make_derived took. If the source was freed earlier, detach_children
  // has already done so and left the parent null.
  if (c->parent && c->parent->handle) {
    Err e = c->parent->handle->layout_lock(2, -1);
    if (!pending) pending = e;
  }
  if (catalogue_services().import_release && (c->import_source || c->import_state))
    catalogue_services().import_release(c->import_source, c->import_state);
  flex_free(&c->user_name).ignore();
  passwd_free(&c->passwd_locks);
  // The loop ends only because cat_table_unlink takes the head off c->tables.
  while (TableDesc* t = c->tables) {
    cat_table_unlink(t, c);
    pending = fieldlist_free(t, std::move(pending));
  }
  // Retired tables are a separate list joined through catalogue_link, so each is taken off by hand
  // before it is freed.
  while (TableDesc* t = c->retired_tables) {
    c->retired_tables = t->catalogue_link;
    t->catalogue_link = nullptr;
    pending = fieldlist_free(t, std::move(pending));
  }
  if (c->script && catalogue_services().script_release) catalogue_services().script_release(c->script);
  pending = cat_action_release(&c->action, std::move(pending));
  delete c;
  return pending;
}

// --- Field services -------------------------------------------------------------

// A field list outside every catalogue has no serials to give.
uint32_t serial_for_field(DatabaseCatalogue* c) { return c ? cat_next_serial(c) : 0; }

void unlink_freed_table(TableDesc* list) { cat_table_unlink(list, list->catalogue); }

}  // namespace

// The field code reaches the catalogue through these pointers, so they must be set before fields
// need serials, unlinking or table names.
void cat_install_field_services() {
  field_services().next_serial = serial_for_field;
  field_services().table_unlink = unlink_freed_table;
  field_services().table_name = tabledesc_item_name;
  query_model_install();
}

// --- Life -------------------------------------------------------------------------

Err cat_create(DatabaseLink* handle, DatabaseCatalogue** catalogue_out) {
  *catalogue_out = nullptr;
  DatabaseCatalogue* c = nullptr;
  QB_TRY(new_catalogue(handle, &c));
  // A failed load frees the half-filled catalogue, and the caller's pointer stays null.
  if (Err e = load(c)) return cat_release(c, e);
  *catalogue_out = c;
  return Err();
}

// Users of one source share a single copy, so a change made by one is seen by the others. A null
// source gives a fresh, empty catalogue at each call. Either way the caller owns one reference and
// gives it up with cat_release.
Err cat_derive(DatabaseCatalogue* source, DatabaseCatalogue** catalogue_out) {
  *catalogue_out = nullptr;
  if (source) {
    for (DatabaseCatalogue* c = g_open_list; c; c = c->next) {
      if (c->parent == source) {
        *catalogue_out = cat_add_ref(c);
        return Err();
      }
    }
  }
  return make_derived(source, catalogue_out);
}

DatabaseCatalogue* cat_open_list() { return g_open_list; }

// A name of '#' and one to eight hex digits picks a catalogue from the open list by its id, so
// "#1a" finds id 26; other names are opened as files. A null name, a malformed number or an
// unknown id returns no error and a null catalogue, so callers must check the pointer as well as
// the error.
Err cat_open_by_name(const char* name, DatabaseCatalogue** catalogue_out, DatabaseLink** handle_out) {
  *catalogue_out = nullptr;
  if (handle_out) *handle_out = nullptr;
  if (!name) return Err();
  if (name[0] == '#') {
    const char* digits = name + 1;
    size_t n = std::strlen(digits);
    // Eight hex digits fill the 32 bits of an id; more could not name one.
    if (n == 0 || n > 8) return Err();
    for (size_t i = 0; i < n; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return Err();
    uint32_t id = static_cast<uint32_t>(std::strtoul(digits, nullptr, 16));
    for (DatabaseCatalogue* c = g_open_list; c; c = c->next) {
      if (c->id == id) {
        *catalogue_out = cat_add_ref(c);
        return Err();
      }
    }
    return Err();
  }
  const CatalogueServices& s = catalogue_services();
  if (!s.open_database) return err_make(1, "ErrOpen", name);
  DatabaseLink* handle = nullptr;
  QB_TRY(s.open_database(name, &handle));
  // The caller gets a derived copy, not the file's own catalogue. If deriving fails, the link just
  // opened is closed again and the error passed along.
  Err e = cat_derive(handle->catalogue(), catalogue_out);
  if (e) return s.close_database ? s.close_database(handle, e) : e;
  if (handle_out) *handle_out = handle;
  return Err();
}

// Gives up one reference, and the last one frees the catalogue. Null is allowed and just returns
// the pending error.
Err cat_release(DatabaseCatalogue* c, Err pending) {
  if (!c) return pending;
  if (--c->refs > 0) return pending;
  return free_catalogue(c, std::move(pending));
}

// The catalogue goes before the link, because freeing a derived catalogue gives back its layout
// lock through its parent's link.
Err cat_release_and_close(DatabaseCatalogue* c, DatabaseLink* handle, Err pending) {
  pending = cat_release(c, std::move(pending));
  if (handle && catalogue_services().close_database)
    pending = catalogue_services().close_database(handle, std::move(pending));
  return pending;
}

DatabaseCatalogue* cat_add_ref(DatabaseCatalogue* c) {
  if (c) ++c->refs;
  return c;
}

// --- The database behind it ---------------------------------------------------------

bool cat_is_remote(const DatabaseCatalogue* c) { return c && c->handle && c->handle->server_link(); }

bool cat_same_server(const DatabaseCatalogue* a, const DatabaseCatalogue* b) {
  return cat_is_remote(a) && cat_is_remote(b) && a->handle->server_link() == b->handle->server_link();
}

// Looks one step up or down only: a catalogue is not related to its parent's parent, and null is
// related to nothing.
bool cat_related(const DatabaseCatalogue* a, const DatabaseCatalogue* b) {
  return a && b && (a == b || a->parent == b || b->parent == a);
}

bool cat_file_read_only(const DatabaseCatalogue* c) {
  return c && c->handle && (c->handle->file_flags() & kDbFileReadOnly);
}

// A catalogue with an id but no parent shows as '#' and the id in hex, the form cat_open_by_name
// reads back: id 26 gives "#1a". That text lives in a static buffer, which the next such call
// overwrites, so copy it to keep it.
const char* cat_display_name(const DatabaseCatalogue* c) {
  static char buffer[16];
  if (!c) return nullptr;
  if (!c->parent && c->id) {
    std::snprintf(buffer, sizeof buffer, "#%x", c->id);
    return buffer;
  }
  return cat_root_database_name(c);
}

const char* cat_root_database_name(const DatabaseCatalogue* c) {
  // A derived catalogue has no link of its own, so the file name comes from the root. A root
  // without a link gives an empty string.
  const DatabaseCatalogue* root = root_of(c);
  return root && root->handle ? root->handle->file_name() : "";
}

const char* cat_source_name(const DatabaseCatalogue* c) { return cat_root_database_name(c); }

int32_t cat_database_file_type(const DatabaseCatalogue* c) {
  return c && c->handle ? c->handle->file_type() : kFileTypeDatabase;
}

// Takes over the caller's reference to `other`, since none is added here. The old link is released
// only after the field has changed, as that release may free the old catalogue.
Err cat_set_linked(DatabaseCatalogue* c, DatabaseCatalogue* other, Err pending) {
  DatabaseCatalogue* old = c->linked;
  c->linked = other;
  return cat_release(old, std::move(pending));
}

// --- Changes ----------------------------------------------------------------------

void cat_stored(DatabaseCatalogue* c) {
  // While others still hold the catalogue, only the pending store is cleared; the change marks on
  // it and its layouts stay.
  if (c->refs > 1) {
    c->store_pending = 0;
    return;
  }
  for (LayoutEntry* e = c->layouts; e; e = e->next) {
    e->state &= ~kLayoutChanged;
    if (e->chain && catalogue_services().chain_stored) catalogue_services().chain_stored(e->chain);
  }
  c->changed = 0;
  c->store_pending = 0;
}

// --- Login ------------------------------------------------------------------------

Err cat_login(DatabaseCatalogue* c, const void* user_block, const char* password, int flag) {
  LoginResult result;
  if (c->handle) {
    QB_TRY(c->handle->login(user_block, password, flag, &result));
  } else {
    result.rights = kAllRights;
  }
  c->user = result.user;
  c->rights = result.rights;
  char name[256];
  name[0] = '\0';
  if (result.user_name) {
    size_t n = 0;
    // The name ends at the first byte below 32, so a carriage return ends it as a zero does. At
    // most 255 characters are kept, leaving room for the final zero.
    while (n + 1 < sizeof name && static_cast<unsigned char>(result.user_name[n]) >= 32) {
      name[n] = result.user_name[n];
      ++n;
    }
    name[n] = '\0';
  }
  QB_TRY(flex_set_string(&c->user_name, name));
  // The user, rights and name are already stored at this point, so a refused login leaves them
  // set.
  if (!(c->rights & kRightOpen)) return err_make(1, "BadAccess");
  // Access bits are put on the fields once per catalogue. A later login changes the user and
  // rights but leaves those bits as they are.
  if (c->state & kCatRightsApplied) return Err();
  for (TableDesc* t = c->tables; t; t = t->catalogue_link) {
    for (FieldDesc* f = t->fields; f; f = f->next) {
      uint32_t bits = c->handle ? c->handle->field_access(f, c->rights) & kAccessBits : kAccessBits;
      f->flags = (f->flags & ~kAccessBits) | bits;
    }
    // Field lists chained behind a table take the bits of their base fields instead of asking the
    // link.
    for (TableDesc* chained = t->next; chained; chained = chained->next)
      for (FieldDesc* f = chained->fields; f; f = f->next)
        f->flags = (f->flags & ~kAccessBits) | (field_base_field(f)->flags & kAccessBits);
    fieldlist_clear_links(t);
  }
  c->state |= kCatRightsApplied;
  return Err();
}

// Has an effect only while the catalogue lacks the right to open; after a successful login the
// user stays as the login set it.
void cat_set_user(DatabaseCatalogue* c, int32_t user) {
  if (!(c->rights & kRightOpen)) c->user = user;
}

const char* cat_database_script(const DatabaseCatalogue* c) {
  // The call takes the address of the action pointer, so it gets a local copy and the const
  // catalogue's own pointer cannot change.
  MouseAction* action = c->action;
  const char* text = "";
  cat_action_get_set(&action, &text, 2).ignore();
  return text;
}

const char* cat_user_name(const DatabaseCatalogue* c) { return c->user_name.empty() ? "" : c->user_name.bytes(); }
