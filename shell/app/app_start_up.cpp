// The program's start-up: one list of every hook, called by `main` and by the
// tests that start the program as a person does.
#include "shell/app/app_start_up.h"

#include <cstdio>
#include <cstdlib>

#include "dbwindows/views/desktop_hooks.h"
#include "dbwindows/passwords/passwd_prompt.h"
#include "dbwindows/views/doclist.h"
#include "dbwindows/queries/join_window.h"
#include "desktop/core/clip_transfer.h"
#include "desktop/core/scrap.h"
#include "dbwindows/views/window_chain.h"
#include "host/text/messages.h"
#include "language/scripts/language_services.h"
#include "language/windows/error_list_window.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/designer/drag_hooks.h"
#include "net/client/desktop_hooks.h"
#include "net/client/served_files.h"
#include "net/transport/link_state.h"
#include "net/transport/rpc_calls.h"
#include "render/graphics/desktop_services.h"
#include "render/images/script_pictures.h"
#include "shell/app/application.h"
#include "shell/dialogues/pane_place.h"
#include "shell/dialogues/save_dialogue.h"
#include "shell/commands/window_close_steps.h"
#include "shell/app/script_host_install.h"
#include "shell/menus/menu_driver.h"
#include "recordsets/cursors/query_cursor.h"
#include "recordviews/frames/design_editing.h"
#include "recordviews/windows/record_views_start.h"
#include "sql/compiler/query_compile.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"
#include "storage/handles/storage_start.h"
#include "transfer/transfer_start.h"
#include "dbwindows/files/db_save.h"
#include "layouts/designer/rulers.h"
#include "shell/app/choices.h"
#include "dbwindows/views/document_window.h"
#include "graphs/graph_palette.h"
#include "shell/menus/import_menus.h"
#include "shell/documents/quillbase_doc.h"
#include "shell/app/widget_focus.h"
#include "transfer/text_driver.h"
#include "shell/dialogues/choices_dialogue.h"
#include "dbwindows/views/view_kinds.h"
#include "host/services/upcalls.h"
#include "platform/qt/window_system_qt.h"
#include "shell/layer.h"

namespace qb::shell {

void app_install_hooks() {
  qt_window_system_install();  // first: the libraries draw and open windows through it
  storage_install_hooks();
  language_install_services();
  errlist_window_install();
  sql_install_services();
  recordsets_install_hooks();
  layouts_install_catalogue_hooks();
  dbwin_install_hooks();
  record_views_install();
  net_install_station_hooks();
  net_install_request_link_hooks();
  served_files_install(nullptr);  // a served database opens through its server
  blockfile_set_document_mark_query(doclist_is_database);
  shell_install_script_host();
  render_install_script_pictures();
  transfer_install_drivers();
  dbwindows_install_desktop_hooks();
  dbwin_install_password_prompt();  // the engine asks for passwords through the desktop
  layouts_install_desktop_hooks();
  transfer_install_desktop_hooks();
  net_install_desktop_hooks();
  shell_install_pane_placement();
  shell_install_save_dialogue();
  menu_wire_widgets();
  render_install_desktop_services();
  desktop_install_clip_services();  // the paste buffer receives through the desktop's transfers
  choices_install_readers();  // the store question follows "promptrecord"
  db_save_set_prompt_choice([] { return g_choices.promptfile; });  // asks before replacing a file
  ruler_set_unit_choice([] { return kChoiceUnitMillipoints[g_choices.rulerunits & 3]; });
  joinwin_install();  // join windows: their closing step, measured boxes
  shell_install_widget_hooks();  // a dragged widget hears of the pointer; gadgets paint
  graph_install_bar_colours();   // bar charts take the graphs' palettes
  text_set_headings_choice([] { return g_choices.headings; });  // text exports follow "headings"
  import_menus_install_hooks();  // a saved import changed: the menus' lists follow
  document_window_calls().document_gone = quillbase_doc_window_gone;  // a document lets go of its window
  shell_install_close_steps();  // titles after a close, the design dialogues with the last window
  record_views_install_design_editing();  // labels typed in design, the caret leaving text editing
  choices_set_changed_hook([] {  // design windows follow "Page rulers", outlines and units
    if (Err e = dbwin_design_choices_changed(g_choices.showpagerulers)) report_error_box(e).ignore();
  });
}

bool app_start_program(int argc, const char* const* argv, bool offer_choice) {
  app_install_hooks();
  // Without a scrap folder only transfers through files of their own work.
  if (Err e = scrap_start()) std::fprintf(stderr, "%s\n", e.text());
  return app_init_instance(argc, argv, offer_choice);
}

}  // namespace qb::shell
