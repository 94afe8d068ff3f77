/*
 * Imports from the clipboard into the paste buffer, then copies the result into a string if its
 * kind is in the caller's list.
 */
#include "host/clipboard/pastebuf_paste.h"

#include "host/clipboard/clip_exchange.h"
#include "host/files/filetype.h"
#include "host/clipboard/pastebuf.h"

Err pastebuf_paste(const int32_t* types, std::string* data, int32_t* kind_out) {
  data->clear();
  if (kind_out) *kind_out = -1;
  QB_TRY(pastebuf_import(types));
  int32_t kind = -1;
  FlexAnchor* anchor = nullptr;
  long length = 0;
  pastebuf_get(&kind, &anchor, &length);
  bool accepted = false;
  for (const int32_t* t = types; t && *t >= 0; ++t) accepted = accepted || *t == kind;
  if (!accepted || kind < 0) return Err();
  if (kind == kFileTypeText) {
    pastebuf_normalise_text();
    // Stripping CRs shortens the text, so the earlier length is out of date.
    pastebuf_get(&kind, &anchor, &length);
  }
  if (length > 0 && anchor && !anchor->empty()) data->assign(anchor->bytes(), size_t(length));
  if (kind == kFileTypeText) {
    // A NUL ends text from outside.
    const size_t nul = data->find('\0');
    // Text "ab", NUL, "cd" is handed over as "ab".
    if (nul != std::string::npos) data->resize(nul);
  }
  if (kind_out) *kind_out = kind;
  return Err();
}
