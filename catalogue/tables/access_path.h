// Access paths: which ordering of the catalogue serves a table being
// planned.
//
// While a query is planned, each table it reads is offered every ordering
// the catalogue holds compiled (a sort order, a relation or index query
// whose compiled tree orders the same table), and the best is kept.  How
// well one ordering serves is a candidate: the number of its leading
// fields that match fields the query binds by equality, and flags:
//
//   bit 0  its next field is the field the query bounds by a range
//   bit 1  it delivers the order the query needs
//   bit 2  it is unique
//   bit 3  its catalogue item keeps an index or a unique sort (item flag 1 or 2)
//   bit 4  it delivers that order in reverse
//   bit 5  it is the table's own order
//   bit 6  valid: it has been evaluated
//   bit 7  it has no fields beyond those used
//
// Evaluating an ordering against the planning state belongs to the query
// compiler, a layer above; it installs its two evaluators at start-up
// (AccessPathServices).  The comparison of candidates is arithmetic on
// them and lives here.
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct CatalogueItem;
struct DatabaseCatalogue;
struct QueryPart;
struct QueryState;  // the query compiler's planning state of one table

struct AccessCandidate {
  int32_t count = 0;  // leading path fields matching equality-bound fields
  uint32_t flags = 0;
};

enum : uint32_t {
  kCandidateRange = 1u << 0,
  kCandidateOrder = 1u << 1,
  kCandidateUnique = 1u << 2,
  kCandidateUniqueItem = 1u << 3,
  kCandidateReverse = 1u << 4,
  kCandidateOwn = 1u << 5,
  kCandidateValid = 1u << 6,
  kCandidateExact = 1u << 7,
};

struct AccessPathServices {
  // The state's own table (or query) read in its own order; *path_out is
  // the part that reads it.
  Err (*own)(QueryState* state, AccessCandidate* candidate, QueryPart** path_out) = nullptr;
  // Another item's compiled tree as an ordering of the state's table;
  // leaves the candidate without bit 6 when the tree is not a plain
  // ordering of that table, or is the query being planned.
  Err (*other)(CatalogueItem* other, QueryState* state, AccessCandidate* candidate) = nullptr;
  // The item whose table the state plans.
  CatalogueItem* (*state_item)(const QueryState* state) = nullptr;
};
AccessPathServices& access_path_services();

// The weight of a candidate: 4 x count + 2 x bit 0 + bit 1.
inline int32_t access_candidate_weight(const AccessCandidate& c) {
  return 4 * c.count + 2 * static_cast<int32_t>(c.flags & kCandidateRange) +
         static_cast<int32_t>((c.flags & kCandidateOrder) >> 1);
}
// Whether A serves better than B: a candidate of weight 0 or not evaluated
// never does, and beats any such B; a unique one (bit 2 or 3) beats one that
// is neither; otherwise the greater weight wins.  Equal ones are not better,
// so the earlier of two equal candidates is kept.
bool access_candidate_better(const AccessCandidate& a, const AccessCandidate& b);

// The best path for the state's table: its own order first, then every
// compiled ordering of the table's item (its list of orderings: items with
// a compiled tree that sorts the table, most recently compiled first) that
// is neither the item itself nor the query being planned, numbered below
// 0x60000 or from 0x10000000 (no temporary query).  *path_item_out is the
// chosen item (none for the own order) and *path_out the part that reads
// the own order (none otherwise).  Without the evaluators nothing is
// chosen.
Err cat_best_access_path(DatabaseCatalogue* catalogue, QueryState* state, AccessCandidate* best_out,
                         CatalogueItem** path_item_out, QueryPart** path_out);
