#include "catalogue/tables/access_path.h"

#include "catalogue/items/catalogue_item.h"
#include "catalogue/database/database_catalogue.h"

namespace {

bool scored(const AccessCandidate& c) { return (c.flags & kCandidateValid) && access_candidate_weight(c) > 0; }
bool unique(const AccessCandidate& c) { return (c.flags & (kCandidateUnique | kCandidateUniqueItem)) != 0; }

// Orderings are items numbered below the temporary range or from the alias
// range on.
bool may_order(int32_t number) { return number >= 0 && (number < 0x60000 || number >= 0x10000000); }

}  // namespace

AccessPathServices& access_path_services() {
  static AccessPathServices services;
  return services;
}

bool access_candidate_better(const AccessCandidate& a, const AccessCandidate& b) {
  if (!scored(a)) return false;
  if (!scored(b)) return true;
  if (unique(a) && !unique(b)) return true;
  if (!unique(b)) return access_candidate_weight(a) > access_candidate_weight(b);
  if (!unique(a)) return false;
  return access_candidate_weight(a) > access_candidate_weight(b);
}

Err cat_best_access_path(DatabaseCatalogue* catalogue, QueryState* state, AccessCandidate* best_out,
                         CatalogueItem** path_item_out, QueryPart** path_out) {
  *best_out = AccessCandidate();
  *path_item_out = nullptr;
  *path_out = nullptr;
  const AccessPathServices& s = access_path_services();
  if (!s.own || !s.other || !s.state_item) return Err();
  QB_TRY(s.own(state, best_out, path_out));
  const CatalogueItem* own_item = s.state_item(state);
  // Only the item's own orderings can serve it, so only they are walked.
  // Equal candidates keep the one the catalogue's live list holds first
  // (the one linked last), as a walk of that list would.
  for (CatalogueItem* i = own_item ? own_item->orderings : nullptr; i; i = i->next_ordering) {
    if (i == own_item || !i->live || !catalogue || i->catalogue != catalogue) continue;
    if (!i->compiled || i->opening || (i->flags & kItemHidden) || !may_order(i->number)) continue;
    AccessCandidate c;
    QB_TRY(s.other(i, state, &c));
    if (cat_item_flags_1_or_2(i)) c.flags |= kCandidateUniqueItem;
    const bool tie_earlier = *path_item_out && !access_candidate_better(*best_out, c) &&
                             i->linked_as > (*path_item_out)->linked_as;
    if (access_candidate_better(c, *best_out) || tie_earlier) {
      *best_out = c;
      *path_item_out = i;
      *path_out = nullptr;
    }
  }
  return Err();
}
