// The database document (CQuillbaseDoc): the program's document for one
// database window.
//
// New documents are refused (quietly, status 1) until start-up has
// finished.  Opening takes the database window the open made (the head of
// the window list) and gives it a back-pointer to its document.  Closing
// asks the window to close with the question about unsaved changes; while
// it does, the document's closing counter is raised so that the window's
// going does not close the document a second time.  Cancelling the
// question keeps the document and its window.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::dbwindows { struct DocumentWindow; }

namespace qb::shell {

struct QuillbaseDoc {
  DocumentWindow* window = nullptr;  // the database window shown; null when none
  int32_t closing = 0;               // non-zero while the document closes its window
  std::string title;                 // the window's title, as its frame shows it
  bool modified = false;             // the title marks unsaved changes
};

// A new, untitled database (dbwindows/files/new_database.h) in a window of its
// own, on its first record; refused with status 1 before start-up has
// finished.  The new document, when one was made, in *out.
Err quillbase_doc_new(QuillbaseDoc** out = nullptr);
// Opens the file, by its own type or as `open_as` (>= 0) when the open
// dialogue chose a type: a database or template file opens in a database
// window showing its first layout in that layout's browse mode, on its
// first record; any other file is offered to the desktop to open by its
// type; the window that opens for it (a text file's, say) becomes the
// document's.  The new document, when one was made, in *out.
Err quillbase_doc_open(const char* path, int32_t open_as, QuillbaseDoc** out = nullptr);
// The document of a window, or null.
QuillbaseDoc* quillbase_doc_of(const DocumentWindow* window);
// Closes the document's window, asking about unsaved changes (`ask`);
// status 1 when the user cancelled: the document and window stay.  The
// document is freed when its window has gone.
Err quillbase_doc_close(QuillbaseDoc* document, bool ask = true);
// The window is being freed, however it closed: a document closing it
// itself lets go of it; any other document is forgotten with it.
void quillbase_doc_window_gone(DocumentWindow* window, void* document);
// The number of open documents.
int quillbase_doc_count();

}  // namespace qb::shell
