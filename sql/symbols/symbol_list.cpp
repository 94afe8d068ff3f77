/*
 * Keeps a singly linked chain of nodes that own their texts and word arrays: it builds, changes,
 * searches, reorders and frees them. New nodes go to the tail, which is found by walking the
 * chain. Functions that add several nodes remember the old tail link and cut the chain back to it
 * on an error, so that the list gains all of them or none. Searches by field resolve each node's
 * name and id in a view, so their answers depend on the view given. Regrouping and pruning only
 * relink the nodes, so pointers to them stay valid.
 */
#include "sql/symbols/symbol_list.h"

#include <cstring>
#include <new>
#include <vector>

#include "sql/lookup/field_lookup.h"

namespace {

constexpr int kNameSize = 256;

Err no_memory() { return err_make(0, "flex2"); }

// Stores a copy of the text; null or "" leaves the text absent.
Err set_text(FlexAnchor* anchor, const char* text) {
  if (text == nullptr || *text == '\0') return flex_free(anchor);
  return flex_set_string(anchor, text);
}

Err set_words(SymbolNode* node, const uint32_t* words, uint32_t count) {
  if (count == 0) {
    node->word_count = 0;
    return flex_free(&node->words);
  }
  QB_TRY(flex_extend(&node->words, static_cast<long>(count) * 4));
  std::memcpy(node->words.bytes(), words, count * 4u);
  // Set only after the array has been resized and filled, so a failed extension leaves the old
  // count.
  node->word_count = count;
  return {};
}

// Does not unlink the node: the caller must have taken it out of its list, or never have put it
// in.
void node_delete(SymbolNode* node) {
  flex_free(&node->alias).ignore();
  flex_free(&node->source).ignore();
  flex_free(&node->extra).ignore();
  flex_free(&node->words).ignore();
  delete node;
}

// Returns the link to fill rather than the last node. For an empty list this is the head itself,
// so appending needs no special case, and the address later serves to take back what was added.
SymbolNode** tail_of(SymbolList* list) {
  SymbolNode** link = &list->head;
  while (*link) link = &(*link)->next;
  return link;
}

const char* text_or_empty(const FlexAnchor& text) {
  const char* t = symbol_text(text);
  return t ? t : "";
}

// The field a node stands for in a view: by its alias, else its source,
// with its id preferred.
FieldDesc* node_field(const SymbolNode* node, const TableDesc* view) {
  const char* name = symbol_text(node->alias);
  if (name == nullptr) name = symbol_text(node->source);
  FieldDesc* field = nullptr;
  // An ambiguous name counts as no field, so such a node never matches by field.
  if (view_find_field(view, name, node->id, &field) == kFieldAmbiguous) return nullptr;
  return field;
}

// Relinks the list in the order of `nodes`.
void relink(SymbolList* list, const std::vector<SymbolNode*>& nodes) {
  // `nodes` must hold every node of the list: one left out would be neither linked nor freed. The
  // final null replaces the last node's old link, which could otherwise lead back into the chain.
  SymbolNode** link = &list->head;
  for (SymbolNode* n : nodes) {
    *link = n;
    link = &n->next;
  }
  *link = nullptr;
}

bool same_group(const SymbolNode* a, const SymbolNode* b) {
  return a->word_count == b->word_count && a->reference_word == b->reference_word &&
         (a->word_count == 0 || std::memcmp(a->words.bytes(), b->words.bytes(), a->word_count * 4u) == 0);
}

}  // namespace

const char* symbol_text(const FlexAnchor& text) {
  // The pointer leads into the anchor's own storage and must not be kept across a change of the
  // text.
  return (text.empty() || text.bytes()[0] == '\0') ? nullptr : text.bytes();
}

Err symlist_append(SymbolList* list, SymbolNode** node_out) {
  auto* node = new (std::nothrow) SymbolNode;
  if (node == nullptr) return no_memory();
  *tail_of(list) = node;
  if (node_out) *node_out = node;
  return {};
}

Err symlist_add(SymbolList* list, const char* alias, const char* source, const char* extra, uint32_t id,
                uint32_t flags, const uint32_t* reference, const uint32_t* words, int32_t reference_word,
                uint32_t count, SymbolNode** node_out) {
  auto* node = new (std::nothrow) SymbolNode;
  if (node == nullptr) return no_memory();
  node->id = id;
  node->flags = flags;
  node->reference_word = reference_word;
  // The flags are stored as passed; has_reference, not the kSymReference bit, tells the functions
  // here that the ids are present.
  if (reference) {
    node->has_reference = true;
    std::memcpy(node->reference, reference, sizeof node->reference);
  }
  Err e = set_text(&node->alias, alias);
  if (!e) e = set_text(&node->source, source);
  if (!e) e = set_text(&node->extra, extra);
  if (!e) e = set_words(node, words, count);
  // The node is linked only once all its parts are stored, so a failure deletes it and leaves the
  // list as it was.
  if (e) {
    node_delete(node);
    return e;
  }
  *tail_of(list) = node;
  if (node_out) *node_out = node;
  return {};
}

uint32_t symbol_flags_from_attributes(uint32_t attributes) {
  // Attributes 0x42 (bits 1 and 6) give flags 0x18 (bits 3 and 4); 0x1000 gives 0x20.
  return ((attributes >> 1) & 1u) << 3 | ((attributes >> 6) & 1u) << 4 | ((attributes >> 12) & 1u) << 5;
}

uint32_t symbol_attributes_from_flags(uint32_t attributes, uint32_t flags) {
  // The three bits are cleared first, so that a clear flag also clears its attribute: attributes
  // 0x43 with flags 0x20 give 0x1001.
  attributes &= ~((1u << 1) | (1u << 6) | (1u << 12));
  return attributes | ((flags >> 3) & 1u) << 1 | ((flags >> 4) & 1u) << 6 | ((flags >> 5) & 1u) << 12;
}

Err symlist_add_typed(SymbolList* list, const char* alias, const char* source, const char* extra,
                      uint32_t id, uint32_t flags, uint32_t attributes, SymbolNode** node_out) {
  // The attribute word can only add bits: those already set in `flags` stay set.
  return symlist_add(list, alias, source, extra, id, flags | symbol_flags_from_attributes(attributes), nullptr,
                     nullptr, -1, 0, node_out);
}

Err symlist_update(SymbolNode* node, const char* alias, const char* source, const char* extra, uint32_t id,
                   uint32_t flags, const uint32_t* reference, const uint32_t* words, int32_t reference_word,
                   uint32_t count) {
  const char* texts[3] = {alias, source, extra};
  FlexAnchor* anchors[3] = {&node->alias, &node->source, &node->extra};
  for (int i = 0; i < 3; ++i) {
    const char* now = symbol_text(*anchors[i]);
    const char* wanted = (texts[i] && *texts[i]) ? texts[i] : nullptr;
    // A text that is already as wanted is not rewritten, so a caller may pass back the node's own
    // text, which points into this anchor.
    if ((now == nullptr) != (wanted == nullptr) || (now && std::strcmp(now, wanted) != 0))
      QB_TRY(set_text(anchors[i], wanted));
  }
  // A count of 0 keeps the old array, whereas in symlist_add it means no words. The reference word
  // below is replaced in either case.
  if (count > 0) QB_TRY(set_words(node, words, count));
  // Reached only when the texts and words are stored; after a failure the texts already changed
  // stay changed, with the old id and flags.
  node->id = id;
  node->flags = flags;
  node->has_reference = reference != nullptr;
  if (reference) std::memcpy(node->reference, reference, sizeof node->reference);
  node->reference_word = reference_word;
  return {};
}

Err symlist_add_field(SymbolList* list, const FieldDesc* field, bool descending, bool selected,
                      bool from_field, SymbolNode** node_out) {
  // The field's own flags replace both arguments.
  if (from_field) {
    descending = (field->flags & kFieldDescending) != 0;
    selected = (field->flags & kFieldKey) != 0;
  }
  // Attribute bits 1, 6 and 12 are not carried over here, unlike in symlist_from_fields.
  uint32_t flags = (descending ? kSymDescending : 0) | (selected ? kSymSelected : 0) |
                   ((field->flags & kFieldSurrogate) ? kSymSurrogate : 0);
  char name[kNameSize];
  field_qualified_name(field, name, sizeof name);
  return symlist_add(list, nullptr, name, nullptr, field->id, flags, nullptr, nullptr, -1, 0, node_out);
}

Err symlist_from_fields(SymbolList* list, TableDesc* view) {
  SymbolNode** old_tail = tail_of(list);
  Err e;
  for (TableDesc* table = view; table && !e; table = table->next) {
    for (FieldDesc* field = table->fields; field && !e; field = field->next) {
      const char* name = field_name(field);
      const char* expression = field->expression.empty() ? nullptr : field->expression.bytes();
      if (name == nullptr && expression == nullptr) continue;
      // The list already holds the nodes added by this call, so a second field of the same name in
      // the view is skipped too. Case counts: "Total" and "total" both get a node.
      if (name && symlist_has_alias(list, name)) continue;
      // The number is written to the field itself, so that field and node share one id. It stays
      // with the field even if the call fails later.
      if (field->id == 0 && field_services().next_serial)
        field->id = field_services().next_serial(view->catalogue);
      // Left empty for a field without a source, which symlist_add stores as an absent text.
      char source[kNameSize] = "";
      if (field->source) field_qualified_name(field->source, source, sizeof source);
      uint32_t flags = symbol_flags_from_attributes(field->flags) |
                       ((field->flags & kFieldDescending) ? kSymDescending : 0) |
                       ((field->flags & kFieldSurrogate) ? kSymSurrogate : 0);
      e = symlist_add(list, name, source, expression, field->id, flags, nullptr, nullptr, -1, 0);
    }
  }
  if (e) {
    // Take back what this call added.
    while (SymbolNode* n = *old_tail) {
      *old_tail = n->next;
      node_delete(n);
    }
  }
  return e;
}

Err symlist_from_ordering(SymbolList* list, const TableDesc* ordering) {
  SymbolNode** old_tail = tail_of(list);
  Err e;
  for (const FieldDesc* field = ordering ? ordering->fields : nullptr; field && !e; field = field->next) {
    // Ends the loop instead of skipping the field: keys a and b, a plain c and a key d give nodes
    // for a and b only.
    if (!(field->flags & kFieldKey) || (field->flags & kFieldSurrogate)) break;
    e = symlist_add_field(list, field, (field->flags & kFieldDescending) != 0, true, false);
  }
  if (e) {
    while (SymbolNode* n = *old_tail) {
      *old_tail = n->next;
      node_delete(n);
    }
  }
  return e;
}

Err symlist_copy(const SymbolNode* from, SymbolList* to) {
  SymbolNode** old_tail = tail_of(to);
  Err e;
  // The chain must not belong to `to`: the loop would then go on into the copies it appends.
  for (const SymbolNode* n = from; n && !e; n = n->next) {
    e = symlist_add(to, symbol_text(n->alias), symbol_text(n->source), symbol_text(n->extra), n->id, n->flags,
                    n->has_reference ? n->reference : nullptr,
                    n->word_count ? n->words.as<uint32_t>() : nullptr, n->reference_word, n->word_count);
  }
  if (e) {
    while (SymbolNode* n = *old_tail) {
      *old_tail = n->next;
      node_delete(n);
    }
  }
  return e;
}

// A node that is not in the list is left alone and not freed.
void symlist_remove(SymbolList* list, SymbolNode* node) {
  for (SymbolNode** link = &list->head; *link; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node_delete(node);
      return;
    }
  }
}

// Hands `pending` back unchanged, so that a caller can free the list and return an earlier error
// in one statement. The list is left empty and can be filled again.
Err symlist_free(SymbolList* list, Err pending) {
  while (SymbolNode* n = list->head) {
    list->head = n->next;
    node_delete(n);
  }
  return pending;
}

bool symlist_has_alias(const SymbolList* list, const char* text) {
  for (const SymbolNode* n = list->head; n; n = n->next)
    if (const char* alias = symbol_text(n->alias); alias && text && std::strcmp(alias, text) == 0) return true;
  return false;
}

// Unlike symlist_has_alias, this finds "total" when asked for "Total".
SymbolNode* symlist_find_alias(const SymbolList* list, const char* text) {
  for (SymbolNode* n = list->head; n; n = n->next)
    if (const char* alias = symbol_text(n->alias); alias && text && field_names_equal_nocase(alias, text)) return n;
  return nullptr;
}

int symlist_find_field(const SymbolList* list, const TableDesc* view, const FieldDesc* field, int* position_out,
                       SymbolNode** node_out) {
  int position = 0;
  for (SymbolNode* n = list->head; n; n = n->next, ++position) {
    // A null `field` would match the first node that resolves to nothing.
    if (node_field(n, view) != field) continue;
    if (position_out) *position_out = position;
    if (node_out) *node_out = n;
    // The bits are those of symlist_mark_field's mode: 1 for present, 8 for descending. The output
    // arguments are set only when a node is found.
    return (n->flags & kSymDescending) ? 9 : 1;
  }
  return 0;
}

Err symlist_mark_field(SymbolList* list, const FieldDesc* field, uint32_t mode) {
  // Starts from the head of the owner's chain, so that the node's name is looked up in the whole
  // view and not just in the field's own table.
  const TableDesc* view = field->owner ? (field->owner->head ? field->owner->head : field->owner) : nullptr;
  SymbolNode* node = nullptr;
  symlist_find_field(list, view, field, nullptr, &node);
  const bool descending = (mode & 8u) != 0;
  if (!(mode & 1u)) {
    if (node) symlist_remove(list, node);
    return {};
  }
  if (node) {
    // A node that is already there changes only its direction; mode bit 4 has no effect on it.
    node->flags = descending ? (node->flags | kSymDescending) : (node->flags & ~kSymDescending);
    return {};
  }
  QB_TRY(symlist_add_field(list, field, descending, true, false, &node));
  // Mode bit 4 overrides the surrogate flag that symlist_add_field took from the field. Mode 25 (1
  // + 8 + 16) thus adds a selected, descending surrogate node.
  node->flags = (node->flags & ~kSymSurrogate) | ((mode & 16u) ? kSymSurrogate : 0);
  return {};
}

bool symlist_all_selected(const SymbolList* list) {
  for (const SymbolNode* n = list->head; n; n = n->next)
    if (!(n->flags & kSymSelected)) return false;
  // An empty list counts as all selected.
  return true;
}

bool symlist_equal(const SymbolList* a, const SymbolList* b) {
  const SymbolNode *x = a->head, *y = b->head;
  for (; x && y; x = x->next, y = y->next)
    if (x->id != y->id || std::strcmp(text_or_empty(x->source), text_or_empty(y->source)) != 0) return false;
  return x == nullptr && y == nullptr;
}

void symlist_regroup(SymbolList* list) {
  std::vector<SymbolNode*> nodes;
  for (SymbolNode* n = list->head; n; n = n->next) nodes.push_back(n);
  std::vector<SymbolNode*> grouped;
  std::vector<bool> placed(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (placed[i]) continue;
    // Groups A B A C B become A A B B C. Nodes without words and with the same reference word form
    // a group as well, so plain columns on either side of an aggregate are also brought together.
    for (size_t j = i; j < nodes.size(); ++j) {
      if (!placed[j] && same_group(nodes[i], nodes[j])) {
        placed[j] = true;
        grouped.push_back(nodes[j]);
      }
    }
  }
  relink(list, grouped);
}

void symlist_prune(SymbolList* list, const TableDesc* view) {
  std::vector<SymbolNode*> kept, moved;
  for (SymbolNode* n = list->head; n; n = n->next) {
    // A node that resolves to no field stays among the kept ones; nothing is removed from the
    // list.
    const FieldDesc* field = node_field(n, view);
    ((field && (field->flags & kFieldSurrogate)) ? moved : kept).push_back(n);
  }
  kept.insert(kept.end(), moved.begin(), moved.end());
  relink(list, kept);
}
