/*
 * Keeps one shared service table, built on first use, and logs calls per window.
 */
#include "dbwindows/window_services.h"

#include "dbwindows/document_window.h"

WindowServices& window_services() {
  static WindowServices services;
  return services;
}

void dbwin_note_call(DocumentWindow* w, const std::string& call) {
  if (w) w->calls.push_back(call);
}
