// Services of higher layers that the catalogue calls.
//
// The catalogue stands below the query compiler, the layouts and the
// windows, yet holds objects that belong to them (symbol lists, compiled
// views, window chains) and must write, free or notify them.  Each of those
// layers installs its hooks here at start-up; a hook left null means "that
// layer is not there", and each hook's line says what the catalogue does
// then.
#pragma once

#include <cstdint>

#include "catalogue/items/chunk_block.h"
#include "host/base/error.h"

struct SymbolList;   // a symbol list of the query compiler
struct QueryModel;   // the editable form of a query
namespace qb::layouts { struct WindowChain; }  // the window chain of a shown layout
using qb::layouts::WindowChain;
struct CatalogueItem;
struct DatabaseCatalogue;
struct LayoutEntry;
struct TableDesc;
class DatabaseLink;

struct CatalogueServices {
  // --- Symbol lists (query compiler) ---
  // Without these, a symbol-list part read from a block is kept as its
  // stored bytes and written back unchanged under the tag it came with.
  Err (*symlist_read)(SymbolList** list, ChunkSpan payload, uint32_t tag, const char* source) = nullptr;
  Err (*symlist_write)(const SymbolList* list, ChunkWriter* writer) = nullptr;
  // True when symlist_write, at a word of the block, would write exactly
  // these bytes (compared without writing).  Without it an item holding a
  // live list is written afresh at every catalogue write.
  bool (*symlist_matches)(const SymbolList* list, ChunkSpan written) = nullptr;
  Err (*symlist_free)(SymbolList** list, Err pending) = nullptr;
  Err (*symlist_copy)(SymbolList** to, const SymbolList* from) = nullptr;
  bool (*symlist_equal)(const SymbolList* a, const SymbolList* b) = nullptr;
  // Calls visit(id, context) for every node's id (serial numbers).
  void (*symlist_each_id)(const SymbolList* list, void (*visit)(uint32_t id, void* context),
                          void* context) = nullptr;

  // --- Queries (query compiler) ---
  // Frees a built query model.  Without it a model cannot exist.
  Err (*query_model_free)(QueryModel** model, Err pending) = nullptr;
  // Opens the item's view for the load check.  A view that opens but whose
  // index cannot be used is open all the same, with *index_report set to
  // the record-set layer's report.  Without it no item is checked.
  Err (*item_open_view)(CatalogueItem* item, Err* index_report) = nullptr;
  // Releases a view opened by item_open_view.
  Err (*item_release_view)(CatalogueItem* item, Err pending) = nullptr;
  // Frees an item's compiled view.
  Err (*compiled_free)(CatalogueItem* item, Err pending) = nullptr;
  // Runs an action query (its records fetched, which performs the action):
  // the record sets' action_query_run_item.  Without it a script's Execute
  // is "NoHook".
  Err (*run_action)(CatalogueItem* item) = nullptr;

  // --- Layout windows ---
  // Tells a shown layout's windows that it has been stored.
  void (*chain_stored)(WindowChain* chain) = nullptr;
  // Deletes a layout's window chain.
  Err (*chain_delete)(WindowChain** chain, Err pending) = nullptr;
  // Whether a window chain shows the table (a table that a layout shows
  // cannot be deleted).  Without it only the layouts' table numbers count.
  bool (*chain_shows_table)(const WindowChain* chain, int32_t table) = nullptr;
  // Builds a layout's window chain: a whole copy of the entry's stored
  // definition (none: one empty record) into a new chain that shows the
  // table's fields.  Without it no chain can be built ("NoLayouts").
  Err (*build_chain)(LayoutEntry* entry, TableDesc* fields, DatabaseCatalogue* catalogue,
                     WindowChain** chain) = nullptr;
  // Changes the window mode bits of a chain.  Without it nothing changes.
  Err (*chain_set_mode)(WindowChain* chain, uint32_t bits, uint32_t mask) = nullptr;
  // Sets the extent (x0, y0, x1, y1, millipoints) of a chain's records.
  // Without it the extent stays as built.
  void (*chain_set_extent)(WindowChain* chain, const int32_t extent[4]) = nullptr;
  // Rebinds every frame of a chain to the fields of the list by the names
  // they are stored under, bringing the stored names up to date; *changed
  // tells whether any frame's stored field (id or name) changed.  Without it
  // (or without chain_write_definition) a layout is kept as it is stored.
  Err (*frames_rebind)(WindowChain* chain, TableDesc* fields, bool* changed) = nullptr;
  // Replaces the entry's held definition with the chain's stored form.
  Err (*chain_write_definition)(WindowChain* chain, LayoutEntry* entry) = nullptr;

  // --- Open databases ---
  // Opens a database file by name with default options; the link's
  // catalogue() is the file's catalogue.  Without it no file opens by name.
  Err (*open_database)(const char* name, DatabaseLink** handle) = nullptr;
  Err (*close_database)(DatabaseLink* handle, Err pending) = nullptr;
  // The layout of the default database ("Default", or "Default2" with flag
  // 0x2000) that new layouts copy; none when it has none.
  Err (*default_layout)(uint32_t flags, LayoutEntry** entry) = nullptr;

  // --- Language ---
  // Releases the compiled database script a catalogue keeps.
  void (*script_release)(void* script) = nullptr;

  // --- Import ---
  // Releases the import source and state attached to a catalogue.
  void (*import_release)(void* source, void* state) = nullptr;
  // Copies the records of every table of `source` into the table of the
  // same number in `target` (fields paired by id, record identifiers
  // kept), inside the caller's update bracket.  Without it a full design
  // save from a database that holds records is "NoHook".
  Err (*copy_records)(DatabaseCatalogue* source, DatabaseCatalogue* target) = nullptr;

  // --- Shared databases ---
  // Whether something still points into a table node of the catalogue (a
  // record cursor reading it, a layout chain showing it): such a node is
  // retired rather than freed when the table is replaced or deleted.
  // Without it every node is freed at once.
  bool (*table_held)(DatabaseCatalogue* catalogue, const TableDesc* node) = nullptr;
};

CatalogueServices& catalogue_services();
