#include "fields/star_columns.h"

bool fieldlist_star_in_place(FieldDesc* star, FieldDesc* first_new) {
  if (!star || !star->owner) return false;
  TableDesc* table = star->owner;
  fieldlist_touch(table);
  FieldDesc** star_link = &table->fields;
  while (*star_link && *star_link != star) star_link = &(*star_link)->next;
  if (!*star_link) return false;
  if (!first_new) {
    field_delete(star);
    return true;
  }
  // The link that holds the first new field, after the star.
  FieldDesc** new_link = &star->next;
  while (*new_link && *new_link != first_new) new_link = &(*new_link)->next;
  if (!*new_link) return false;
  if (new_link == &star->next) {  // already in place
    field_delete(star);
    return true;
  }
  FieldDesc* last_new = first_new;
  while (last_new->next) last_new = last_new->next;
  FieldDesc* after_star = star->next;
  *new_link = nullptr;  // cut the new fields off the end
  *star_link = first_new;
  last_new->next = after_star;
  star->next = nullptr;
  fielditem_free(star);
  return true;
}
