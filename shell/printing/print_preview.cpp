#include "shell/printing/print_preview.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

#include "catalogue/layouts/layout_entry.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/views/view_state.h"
#include "platform/qt/application.h"
#include "platform/qt/modal_run_qt.h"
#include "shell/printing/layout_print.h"
#include "shell/printing/record_print.h"
#include "storage/remote/request_link.h"
#include "shell/layer.h"

namespace qb::shell {

Err record_window_print_preview(DocumentWindow* w) {
  if (!w || !w->view || !w->view->first_chain) return Err();
  const LayoutEntry* entry = view_current_layout(w->view);
  if (entry && !(cat_layout_mask(entry) & kMaskPrint)) return err_make(0, "ErPrAcc");
  qt_application();
  QPrinter* printer = app_printer();
  QPrintPreviewDialog dialogue(printer);
  Err first;
  // Drawn again whenever the preview asks (a new zoom, a page set-up); the
  // window may not go meanwhile, as the preview is modal.
  QObject::connect(&dialogue, &QPrintPreviewDialog::paintRequested, [&](QPrinter* on) {
    // The pages are drawn inside the preview's own drawing: no progress
    // and no turn of the desktop there.
    const RequestPollQuiet quiet;
    Err e;
    if (w->view_kind == 0) {
      const int32_t scale = entry ? std::clamp(entry->page[5], 1, 999) : 100;
      e = layout_print(w->view->first_chain, on, scale, nullptr);
    } else {
      e = record_window_print(w, on, nullptr);
    }
    if (e && !first) first = std::move(e);
  });
  QtDialogueBoxSession session(&dialogue);
  qt_modal_run(session, {}, [&dialogue] { return dialogue.exec(); });
  return first;
}

}  // namespace qb::shell
