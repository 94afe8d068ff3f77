#include "sql/compiler/query_part.h"

#include <new>

#include "catalogue/queries/query_items.h"
#include "language/compiler/code_block.h"
#include "sql/lookup/field_lookup.h"

namespace {

// Parts of one tree are few; a longer walk can only be a loop made by a bug.
constexpr int kMaxWalk = 100000;

void free_links(JoinLink** links) {
  while (JoinLink* l = *links) {
    *links = l->next;
    delete l;
  }
}

// A field list the part may free: not one the catalogue keeps as a table's
// own view.
Err free_list(TableDesc** list, Err pending) {
  TableDesc* l = *list;
  *list = nullptr;
  if (!l || l->in_catalogue) return pending;
  return fieldlist_free(l, std::move(pending));
}

Err free_contents(QueryPart* p, Err pending);

// Frees one part and what it holds, its right operand recursively, but not
// its left operand.
Err free_one(QueryPart* p, Err pending) {
  // The runs go first: a fill still under way reads the parts below.
  p->runs.reset();
  if (p->item) {
    CatalogueItem* item = p->item;
    p->item = nullptr;
    CompiledView* view = item->compiled;
    if (view && view->root == p) {
      // The part was made with a temporary item of its own: it keeps its
      // contents and lets go of the item.
      view->root = nullptr;
      view->view = nullptr;
      pending = cat_query_release(item, std::move(pending));
    } else {
      // The part reads an opened table or query, whose view it borrows.
      pending = cat_query_release(item, std::move(pending));
      p->fields = nullptr;
      pending = free_contents(p, std::move(pending));
      delete p;
      return pending;
    }
  }
  pending = free_contents(p, std::move(pending));
  delete p;
  return pending;
}

Err free_contents(QueryPart* p, Err pending) {
  // The part's runs: those that cursors still read stay with them.
  p->runs.reset();
  pending = free_list(&p->ordering, std::move(pending));
  pending = code_list_free(&p->condition, std::move(pending));
  pending = free_list(&p->extra_fields, std::move(pending));
  join_pairs_free(&p->join_pairs);
  free_links(&p->links);
  pending = free_list(&p->linked_fields, std::move(pending));
  pending = free_list(&p->parameters, std::move(pending));
  pending = free_list(&p->fields, std::move(pending));
  pending = query_part_free(&p->right, std::move(pending));
  flex_free(&p->name).ignore();
  flex_free(&p->having_text).ignore();
  return pending;
}

}  // namespace

void join_pairs_free(JoinPair** pairs) {
  JoinPair* array = *pairs;
  *pairs = nullptr;
  if (!array) return;
  for (JoinPair* p = array;; ++p) {
    if (field_type_is_text_form(p->value_type)) value_free_text(&p->value, Err()).ignore();
    if (p->comparator == kPairEnd) break;
  }
  delete[] array;
}

const char* QueryPart::item_name() const {
  if (!name.empty()) return name.bytes();
  return item ? cat_item_name(item) : nullptr;
}

Err query_part_new(QueryPart** part_out) {
  *part_out = new (std::nothrow) QueryPart;
  return *part_out ? Err() : err_make(0, "flex2");
}

Err query_part_new_list(QueryPart* part, TableDesc** list_out) {
  QB_TRY(fieldlist_new(list_out));
  (*list_out)->item = part;
  return Err();
}

void field_make_reference(FieldDesc* field, FieldDesc* source) {
  field->source = source;
  field->type = source->type;
  field->result_type = source->result_type;
}

Err query_list_add_reference(TableDesc* list, FieldDesc* source, const char* column, FieldDesc** field_out) {
  FieldDesc* f = nullptr;
  QB_TRY(fieldlist_append_new(list, &f));
  // Fields of a query's lists are not stored fields of a table.
  f->flags &= ~kFieldStored;
  field_make_reference(f, source);
  QB_TRY(field_set_name(f, field_name(source)));
  if (column) QB_TRY(flex_set_string(&f->column, column));
  if (field_out) *field_out = f;
  return Err();
}

Err query_part_free(QueryPart** root, Err pending) {
  QueryPart* tree = *root;
  *root = nullptr;
  int steps = 0;
  while (tree && steps++ < kMaxWalk) {
    QueryPart* next_tree = tree->next_tree;
    for (QueryPart* p = tree; p && steps++ < kMaxWalk;) {
      QueryPart* left = p->left;
      p->left = nullptr;
      pending = free_one(p, std::move(pending));
      p = left;
    }
    tree = next_tree;
  }
  return pending;
}

Err query_part_free_root(QueryPart** root, Err pending) {
  if (*root) (*root)->item = nullptr;
  return query_part_free(root, std::move(pending));
}

namespace {
// 64-bit FNV-1a over a length and the bytes.
void print_bytes(uint64_t* h, const void* data, long length) {
  const auto* p = static_cast<const uint8_t*>(data);
  const uint64_t n = length > 0 ? static_cast<uint64_t>(length) : 0;
  for (int k = 0; k < 8; ++k) *h = (*h ^ static_cast<uint8_t>(n >> (8 * k))) * 1099511628211ull;
  for (uint64_t k = 0; k < n; ++k) *h = (*h ^ p[k]) * 1099511628211ull;
}
}  // namespace

uint64_t query_item_fingerprint(const CatalogueItem* item) {
  uint64_t h = 1469598103934665603ull;
  for (const ItemBytes* b : {&item->streams[0], &item->streams[1], &item->definition})
    print_bytes(&h, b->length > 0 ? b->data.bytes() : nullptr, b->length);
  print_bytes(&h, &item->options, sizeof item->options);
  print_bytes(&h, &item->kind, sizeof item->kind);
  return h;
}

bool part_reads_item(const QueryPart* p) {
  return p->item && !(p->item->compiled && p->item->compiled->root == p);
}

const char* part_name(const QueryPart* p) { return p->name.empty() ? nullptr : p->name.bytes(); }

const char* query_table_name(const QueryPart* p) { return p->item_name(); }

QueryPart* view_leftmost_table(QueryPart* p) {
  for (int steps = 0; p && steps < kMaxWalk; ++steps) {
    if (p->right) return nullptr;
    if (!p->left) return p;
    p = p->left;
  }
  return nullptr;
}

QueryPart* part_alias_base(QueryPart* p) {
  for (int steps = 0; p && part_name(p) && p->left && steps < kMaxWalk; ++steps) p = p->left;
  return p;
}

DatabaseCatalogue* part_catalogue(const QueryPart* p) {
  for (int steps = 0; p && steps < kMaxWalk; ++steps, p = p->left)
    if (p->item) return cat_item_catalogue_of(p->item);
  return nullptr;
}

bool jointree_contains(const QueryPart* tree, const QueryPart* part) {
  if (!tree || !part) return false;
  if (tree == part) return true;
  return jointree_contains(tree->left, part) || jointree_contains(tree->right, part);
}

QueryPart* tree_find_table(QueryPart* tree, const char* name) {
  if (!tree || !name) return nullptr;
  const char* own = tree->item_name();
  if (own && field_names_equal_nocase(own, name)) return tree;
  if (part_reads_item(tree) || part_name(tree)) return nullptr;
  if (QueryPart* found = tree_find_table(tree->left, name)) return found;
  return tree_find_table(tree->right, name);
}

QueryPart* part_of_list(const TableDesc* list) {
  if (!list) return nullptr;
  const TableDesc* head = list->head ? list->head : list;
  return dynamic_cast<QueryPart*>(head->item);
}

namespace {
PartAccessFinder g_access_finder = nullptr;
}  // namespace

void query_part_set_access_finder(PartAccessFinder finder) { g_access_finder = finder; }
bool query_part_set_access_finder_installed() { return g_access_finder != nullptr; }

const TableAccess* query_part_complete_access(const QueryPart* root) {
  return g_access_finder && root ? g_access_finder(root) : nullptr;
}
