/*
 * Empty bodies for two store notifications, so calling them changes nothing.
 */
#include "storage/store_notes.h"
void store_note_change(TreeFile*, uint32_t, uint32_t, int32_t, int) {}
void store_forget_leaf(TreeFile*, uint32_t, uint32_t) {}
