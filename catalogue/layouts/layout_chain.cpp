/*
 * Gives a layout entry its window chain by way of the catalogue services, either from its source
 * entry or from a default database's layout. Both routes go through build, which fails when no
 * chain builder is installed, and both copy the page block of the layout they start from.
 */
#include "catalogue/layouts/layout_chain.h"

#include <cstring>

#include "catalogue/database/catalogue_services.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/tables/table_list.h"
#include "host/files/app_directory.h"
#include "host/text/messages.h"

namespace {

constexpr uint32_t kSecondDefault = 0x2000;
constexpr int32_t kFixedRecordType = 0xC7E;

// The fields are those of entry's own table, even when the chain is modelled on another layout;
// from may be null when no template was found.
Err build(LayoutEntry* from, LayoutEntry* entry, WindowChain** chain) {
  const CatalogueServices& s = catalogue_services();
  if (!s.build_chain) return err_make(0, "NoLayouts");
  TableDesc* fields = cat_find_table(entry->catalogue, entry->table);
  return s.build_chain(from, fields, entry->catalogue, chain);
}

}  // namespace

std::string cat_default_database_path(uint32_t flags) {
  return app_resource_path((flags & kSecondDefault) ? "Default2" : "Default");
}

Err cat_layout_open_chain(LayoutEntry* entry, int32_t* grid_out, uint32_t flags) {
  if (!entry->chain) {
    LayoutEntry* from = entry->source ? entry->source : entry;
    WindowChain* chain = nullptr;
    QB_TRY(build(from, entry, &chain));
    entry->chain = chain;
    // An entry that is its own source already holds the page block.
    if (from != entry) std::memcpy(entry->page, from->page, sizeof entry->page);
    if (catalogue_services().chain_set_mode) QB_TRY(catalogue_services().chain_set_mode(chain, 256, 384));
  }
  if (grid_out) std::memcpy(grid_out, entry->page + 17, 10 * sizeof(int32_t));
  (void)flags;
  return Err();
}

Err cat_layout_load_default(LayoutEntry* entry, WindowChain** chain_out, uint32_t flags, const int32_t* extent) {
  *chain_out = nullptr;
  uint32_t which = flags;
  // This choice affects only which default database is asked for; the mode bit set below still
  // follows the caller's flags.
  if (cat_database_file_type(entry->catalogue) == kFixedRecordType) which |= kSecondDefault;
  if (!cat_layout_name(entry)) QB_TRY(cat_layout_set_name(entry, msgs_lookup("layout0")));
  LayoutEntry* template_entry = nullptr;
  if (catalogue_services().default_layout) {
    // A default database that cannot be loaded leaves no template.
    if (catalogue_services().default_layout(which & kSecondDefault, &template_entry)) template_entry = nullptr;
  }
  if (template_entry) std::memcpy(entry->page, template_entry->page, sizeof entry->page);
  WindowChain* chain = nullptr;
  QB_TRY(build(template_entry, entry, &chain));
  if (extent && catalogue_services().chain_set_extent) catalogue_services().chain_set_extent(chain, extent);
  if (catalogue_services().chain_set_mode) {
    // The entry does not own the chain yet, so on failure it is deleted here and the error passed
    // on through the delete call.
    if (Err e = catalogue_services().chain_set_mode(chain, flags & kSecondDefault, kSecondDefault)) {
      if (catalogue_services().chain_delete) return catalogue_services().chain_delete(&chain, e);
      return e;
    }
  }
  entry->chain = chain;
  *chain_out = chain;
  return Err();
}
