#include "sql/symbols/sqlcol_query.h"

#include <cstring>
#include <new>
#include <string>

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"
#include "catalogue/items/catalogue_numbers.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_operations.h"
#include "catalogue/items/text_entries.h"
#include "fields/field_desc.h"
#include "host/base/bytes.h"
#include "sql/compiler/query_compile.h"
#include "sql/compiler/query_part.h"
#include "sql/statements/sql_select_list.h"
#include "sql/statements/sql_text.h"
#include "sql/compiler/summary_expr.h"
#include "sql/symbols/symbol_list.h"

namespace {

// The texts and words a column's node holds.
struct NodeImage {
  std::string alias, source, extra;
  uint32_t id = 0;
  uint32_t flags = 0;
  bool has_format = false;
  uint32_t format[4] = {};
};

bool format_is_set(const DisplayFormat& f) {
  static const DisplayFormat kNone;
  return std::memcmp(&f, &kNone, sizeof f) != 0;
}

NodeImage image_of(const FieldDesc* f) {
  NodeImage n;
  const char* own = field_name(f);
  const char* shown = f->source ? field_name(f->source) : nullptr;
  // A name that only repeats the shown field's is no alias.
  if (own && !(shown && ::strcasecmp(own, shown) == 0)) n.alias = own;
  if (f->source) {
    char qualified[256];
    field_qualified_name(f->source, qualified, sizeof qualified);
    n.source = qualified;
  }
  if (!f->expression.empty()) n.extra = f->expression.bytes();
  n.id = f->id;
  n.flags = symbol_flags_from_attributes(f->flags) | ((f->flags & kFieldDescending) ? kSymDescending : 0) |
            ((f->flags & kFieldSurrogate) ? kSymSurrogate : 0);
  if (format_is_set(f->format)) {
    uint8_t bytes[16];
    std::memcpy(bytes, &f->format, sizeof bytes);  // flags, places, prefix, suffix
    n.has_format = true;
    n.format[0] = f->format.flags;
    n.format[1] = static_cast<uint32_t>(f->format.places);
    n.format[2] = get_le32(bytes + 8);
    n.format[3] = get_le32(bytes + 12);
    n.flags |= kSymReference;
  }
  return n;
}

bool same_text(const FlexAnchor& text, const std::string& wanted) {
  const char* t = symbol_text(text);
  return wanted.empty() ? !t || !*t : (t && wanted == t);
}

bool node_matches(const SymbolNode* node, const NodeImage& n, int32_t item_number) {
  if (!same_text(node->alias, n.alias) || !same_text(node->source, n.source) || !same_text(node->extra, n.extra))
    return false;
  if (node->id != n.id || node->flags != n.flags || node->has_reference != n.has_format) return false;
  if (n.has_format && std::memcmp(node->reference, n.format, sizeof n.format) != 0) return false;
  return item_number == -9 || node->reference_word == item_number;
}

const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

SymbolNode* node_of(const SymbolList* list, uint32_t id) {
  for (SymbolNode* n = list ? list->head : nullptr; n; n = n->next)
    if (id && n->id == id) return n;
  return nullptr;
}

}  // namespace

namespace {

// The stored query of a list, when the database may be changed; else null.
CatalogueItem* stored_query_of(const TableDesc* list) {
  if (!list) return nullptr;
  const TableDesc* head = list->head ? list->head : list;
  auto* item = static_cast<CatalogueItem*>(head->query ? head->query : list->query);
  // Stored queries only: a temporary query (a run, a window's own) is not
  // written to the file for a layout's column.
  if (!item || !item->catalogue || cat_number_class(item->number) != ItemClass::kStoredQuery) return nullptr;
  // A read-only database's queries stay as they are stored; the column
  // lives in the list alone.
  if (cat_file_read_only(item->catalogue)) return nullptr;
  return item;
}

// Whether the item holds SQL text: -1 when it cannot be read.
int holds_sql(const CatalogueItem* item) {
  std::string sql;
  if (cat_item_text_copy(item, 0, kTextEntrySql, &sql)) return -1;
  return sql.empty() ? 0 : 1;
}

// The column's item in a SELECT list: its expression, and its name.
std::string select_item_of(const FieldDesc* f) {
  std::string item = f->expression.bytes();
  const char* name = field_name(f);
  if (name && *name) {
    item += " As ";
    sql_text_quote_name(&item, name, 2);
  }
  return item;
}

// Writes the column into the query's SQL text (see the header).
Err update_sql_text(CatalogueItem* item, FieldDesc* f, bool remove, const char* old_name) {
  DatabaseCatalogue* c = item->catalogue;
  const char* looked_up = old_name ? old_name : field_name(f);
  // The view may be of an item stored over since it was compiled: the
  // catalogue's item of that number holds the text as it is now.
  CatalogueItem* now = cat_find_item_by_number(c, item->number);
  std::string text;
  QB_TRY(cat_query_get_sql(now ? now : item, 2, &text));
  // A column bound by its name (a layout read over the query) that the
  // text already has is the text's own: its item stays as the user wrote it.
  if (!remove && !old_name) {
    SelectList list;
    if (sql_select_list_find(text, &list) && sql_select_list_item(list, looked_up ? looked_up : "") >= 0)
      return Err();
  }
  const std::string column = select_item_of(f);
  std::string changed;
  QB_TRY(sql_select_list_put(text, looked_up ? looked_up : "", remove ? nullptr : &column, false, &changed));
  if (changed == text) return Err();

  CatalogueItem* copy = nullptr;
  QB_TRY(cat_relations_query(c, item->number, 2, &copy));
  Err e = cat_stream_add_text(copy, 0, kTextEntrySql, nullptr, kTextValueSql, changed.data(),
                              static_cast<long>(changed.size()));
  if (!e) {
    copy->sql_syntax = 2;
    // The new text must compile: an expression the query cannot take
    // leaves it as it was.
    QueryPart* root = nullptr;
    TableDesc* view = nullptr;
    const int32_t kind = copy->kind;
    e = query_part_free_root(&root, query_compile(copy, &root, &view));
    copy->kind = kind;
  }
  if (!e) {
    copy->flags |= kItemChanged;
    e = cat_store_query(c, copy, 0, 1, true);
  }
  return cat_query_discard(copy, std::move(e));
}

}  // namespace

CatalogueItem* sqlcol_recorded_query(const TableDesc* list) {
  CatalogueItem* item = stored_query_of(list);
  return item && holds_sql(item) == 0 ? item : nullptr;
}

CatalogueItem* sqlcol_sql_query(const TableDesc* list) {
  CatalogueItem* item = stored_query_of(list);
  if (!item || holds_sql(item) != 1) return nullptr;
  // Only a statement that selects has columns to write.
  return item->kind == kItemKindSelect || item->kind == kItemKindJoin ? item : nullptr;
}

Err sqlcol_update_query(TableDesc* list, int32_t item_number, FieldDesc* f, bool remove, const char* old_name) {
  if (!f) return Err();
  // A calculated column says whether it aggregates.
  CatalogueItem* item = sqlcol_recorded_query(list);
  CatalogueItem* sql = item ? nullptr : sqlcol_sql_query(list);
  if (!remove && !f->source) {
    int aggregates = 0;
    if (!f->expression.empty()) {
      SummaryScan scan;
      if (!summary_compile_expr(item ? item : sql, f, f->expression.bytes(), false, nullptr, &scan) && scan.aggregate)
        aggregates = 1;
    }
    f->column_flags = aggregates ? (f->column_flags | kColumnAggregate) : (f->column_flags & ~kColumnAggregate);
  }
  // Only a calculated column is the text's own: a column that shows a
  // field is changed in the field it shows.
  if (sql) return f->source || f->expression.empty() ? Err() : update_sql_text(sql, f, remove, old_name);
  if (!item) return Err();
  DatabaseCatalogue* c = item->catalogue;
  if (f->id == 0 && !remove && field_services().next_serial) f->id = field_services().next_serial(c);
  const NodeImage n = image_of(f);
  // Nothing to do: the node is there as it would be written, or absent
  // when it would go.
  // The list may be of an item stored over since it was compiled: the
  // catalogue's item of that number holds the query as it is now.
  const CatalogueItem* now = cat_find_item_by_number(c, item->number);
  const SymbolNode* live = node_of(now ? now->names.list : nullptr, n.id);
  if (remove ? !live : (live && node_matches(live, n, item_number))) return Err();

  CatalogueItem* copy = nullptr;
  QB_TRY(cat_relations_query(c, item->number, 2, &copy));
  Err e = cat_item_prepare_symbols(copy);
  SymbolList** symbols = cat_item_symlist(copy);
  if (!e && !*symbols) {
    *symbols = new (std::nothrow) SymbolList;
    if (!*symbols) e = err_make(0, "flex2");
  }
  if (!e) {
    SymbolList* l = *symbols;
    SymbolNode* node = node_of(l, n.id);
    const uint32_t* reference = n.has_format ? n.format : nullptr;
    if (remove) {
      if (node) symlist_remove(l, node);
    } else if (node) {
      const int32_t word = item_number == -9 ? node->reference_word : item_number;
      e = symlist_update(node, or_null(n.alias), or_null(n.source), or_null(n.extra), n.id, n.flags, reference,
                         nullptr, word, 0);
      if (!e) node->flags = n.flags;
    } else {
      // An empty list stood for every field: it keeps them, before the new one.
      if (!l->head) e = symlist_add(l, nullptr, "*", nullptr, 0, 0, nullptr, nullptr, -1, 0);
      if (!e)
        e = symlist_add(l, or_null(n.alias), or_null(n.source), or_null(n.extra), n.id, n.flags, reference, nullptr,
                        item_number == -9 ? -1 : item_number, 0);
    }
  }
  if (!e) {
    copy->flags |= kItemChanged;
    e = cat_store_query(c, copy, 0, 1, true);
  }
  return cat_query_discard(copy, std::move(e));
}
