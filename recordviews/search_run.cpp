/*
 * Asks the two questions a search run can raise and turns each answer into either the quiet status
 * 1, which leaves the search view as it is, or a call that changes what the view shows.
 */
#include "recordviews/search_run.h"

#include "dbwindows/document_window.h"
#include "dbwindows/record_navigation.h"
#include "host/messages.h"
#include "host/upcalls.h"
#include "recordviews/frame_commit.h"
#include "storage/store_cursor.h"

int32_t dbview_query_kind(int32_t kind, int32_t code) {
  if (code == kRelationshipsItem) return 9;
  if (kind == 9) return 8;
  // Kind 9 has already returned, so this keeps 4 to 8: kind 6 stays 6, kind 2 gives 5.
  return kind >= 4 && kind <= 9 ? kind : 5;
}

SearchRunCalls& search_run_calls() {
  static SearchRunCalls calls;
  return calls;
}

Err dbview_null_search(DocumentWindow* w) {
  record_view_beep();
  const int answer = ask_question_box(msgs_lookup("NullSrch"), {"Yes", "No"});
  if (answer != 0) return Err::status(1);
  if (search_run_calls().drop_pending) QB_TRY(search_run_calls().drop_pending(w));
  return dbwin_refresh(w, kMoveFirst);
}

Err dbview_no_cards(DocumentWindow* w, int32_t count) {
  if (count > 0) return Err();
  record_view_beep();
  const int answer = ask_question_box(msgs_lookup("NoCards"), {"Yes", "No", "Cancel"});
  // Answers number the buttons from 0, so this is No.
  if (answer == 1) return search_run_calls().apply_pending ? search_run_calls().apply_pending(w) : Err();
  // Another search: the view keeps its patterns; the pending query goes.
  return Err::status(1);
}
