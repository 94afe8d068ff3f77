/*
 * Checks that a window's database may be written to, hands its file to the compaction, and turns
 * the resulting report into one line of status text.
 */
#include "shell/commands/reorganise_command.h"

#include <cstdio>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "shell/menus/menu_pass.h"
#include "storage/handles/database_handle.h"
#include "storage/files/file_compact.h"
#include "host/text/messages.h"
#include "shell/layer.h"

namespace qb::shell {

Err window_reorganise(DocumentWindow* w, CompactReport* report) {
  CompactReport local;
  // The clearing comes before the checks: a call that returns early leaves old_bytes at 0, which
  // reorganise_outcome_text shows as an empty text.
  if (!report) report = &local;
  *report = CompactReport{};
  DocumentViewData* v = w ? w->view : nullptr;
  if (!v || !v->handle || !v->handle->file || v->read_only) return Err();
  // A view without a default layout entry has nothing to limit it and gets all rights.
  const uint32_t mask = v->default_entry ? cat_layout_mask(v->default_entry) : kLayoutAllRights;
  if (!(mask & mask_bit::kSave)) return Err();
  return dbfile_compact(v->handle->file, report);
}

std::string reorganise_outcome_text(const CompactReport& report) {
  if (report.old_bytes == 0) return "";
  char said[256];
  const auto old_bytes = static_cast<unsigned long long>(report.old_bytes);
  if (report.replaced)
    std::snprintf(said, sizeof said, msgs_lookup("ReorgDone"), static_cast<unsigned long long>(report.new_bytes),
                  old_bytes);
  else
    std::snprintf(said, sizeof said, msgs_lookup("ReorgNone"), old_bytes);
  return said;
}

}  // namespace qb::shell
