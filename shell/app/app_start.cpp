#include "shell/app/app_start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbwindows/views/desktop_hooks.h"
#include "dbwindows/passwords/passwd_window.h"
#include "dbwindows/records/timed_fields.h"
#include "desktop/core/coroutine.h"
#include "desktop/core/handlers.h"
#include "desktop/core/menus.h"
#include "desktop/core/task.h"
#include "desktop/core/template_store.h"
#include "fields/holidays.h"
#include "graphs/graph_list.h"
#include "host/text/messages.h"
#include "host/clipboard/pastebuf.h"
#include "host/services/upcalls.h"
#include "render/fonts/font_records.h"
#include "render/fonts/fonts.h"
#include "render/graphics/modevars.h"
#include "shell/menus/appmenu.h"
#include "shell/app/app_messages.h"
#include "shell/app/application.h"
#include "shell/app/choices.h"
#include "shell/menus/command_names.h"
#include "shell/menus/menu_buffers.h"
#include "shell/menus/menu_popup.h"
#include "storage/files/cache_setting.h"
#include "shell/app/task_handlers.h"
#include "storage/handles/database_handle.h"
#include "storage/handles/default_databases.h"
#include "storage/files/open_files.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

AppStartState g_state;

Err nothing(int, const char* const*) { return Err(); }

void release_paste_buffer() { pastebuf_clear(); }
void flush_databases() { dbfile_flush_all().ignore(); }

Err read_mode_factors(int32_t eigen[2]) {
  eigen[0] = bbc_modevar(-1, 4);
  eigen[1] = bbc_modevar(-1, 5);
  return Err();
}

Err register_window0(WindHandler handler, void* handle = nullptr) {
  return wind_register_event_handler(0, nullptr, nullptr, handler, handle);
}

const std::vector<AppStartStep> kSteps = {
    {"host set-up", true, nothing},
    {"host set-up, second part", true, nothing},
    {"paste buffer", false,
     [](int, const char* const*) {
       std::atexit(release_paste_buffer);
       return Err();
     }},
    {"choices", true,
     [](int, const char* const*) {
       QB_TRY(choices_load());
       return storage_settings_load();  // the block caches' memory
     }},
    {"desktop resources", true, nothing},
    {"memory reserve", true, [](int, const char* const*) { return memory_reserve_stub(); }},
    {"task", false,
     [](int, const char* const*) {
       wimp_set_version(300);
       g_state.wimp_version = wimp_initialise(msgs_lookup("taskname"));
       g_state.task = wimp_task_handle();
       return Err();
     }},
    {"task events", true, [](int, const char* const*) { return register_window0(app_task_events); }},
    // The renderer's services are installed with the other hooks before
    // start-up; the screen needs nothing more.
    {"graphics", true, nothing},
    {"mode factors", true,
     [](int, const char* const*) {
       int32_t eigen[2];
       return read_mode_factors(eigen);
     }},
    {"font resolution", true, [](int, const char* const*) { return font_check_resolution(); }},
    {"eigen factors", false, [](int, const char* const*) { return read_mode_factors(g_state.eigen); }},
    {"holidays", true, [](int, const char* const*) { return holidays_load(); }},
    {"date displays", true, [](int, const char* const*) { return timed_fields_start(); }},
    // The Boolean field sprites are drawn by the layouts from the desktop's
    // own sprites: nothing to load.
    {"Boolean sprites", true, nothing},
    {"border dialogue", false, nothing},
    // The start-up set, then the store of every window that the question
    // boxes (quitting with unsaved files among them) copy.
    {"templates", true,
     [](int, const char* const*) {
       QB_TRY(templates_load_all(1));
       // Once: the store keeps what it loaded for the rest of the run.
       if (template_find_block("query_quit")) return Err();
       return template_store_load("Template3D");
     }},
    {"password window", false,
     [](int, const char* const*) {
       passwd_window_init();
       return Err();
     }},
    {"task handler", true, [](int, const char* const*) { return register_window0(app_task_handler); }},
    {"coroutines", false,
     [](int, const char* const*) {
       coroutine_init();
       return Err();
     }},
    {"window titles", true, nothing},
    {"record views", true, nothing},
    {"menus", true,
     [](int, const char* const*) {
       QB_TRY(menus_load("Menus", command_names));
       QB_TRY(menu_buffers_install());
       // The dialogue boxes of the entries, and the dispatch: the menus
       // were loaded anew, so what the frame attached went with the old.
       appmenu_attach_handlers();
       return Err();
     }},
    {"menu driver", true,
     [](int, const char* const*) {
       app_install_shell_hooks();
       return Err();
     }},
    {"menu messages", true, [](int, const char* const*) { return register_window0(app_menu_messages); }},
    {"icon bar", true,
     [](int, const char* const*) {
       return wind_register_event_handler(-2, nullptr, nullptr, app_iconbar_handler, nullptr);
     }},
    {"database window drags", true,
     [](int, const char* const*) {
       return register_window0(dbwin_drag_handler, reinterpret_cast<void*>(intptr_t{g_state.task}));
     }},
    // The multi-user server claims its idle procedure when the network
    // starts, which needs the transport that start-up makes afterwards.
    {"server idle", true, nothing},
    {"flush at exit", false,
     [](int, const char* const*) {
       std::atexit(flush_databases);
       return Err();
     }},
    {"default databases", true, [](int, const char* const*) { return app_open_default_databases(); }},
    {"messages", true, [](int argc, const char* const* argv) { return app_messages_start(argc, argv); }},
    {"graphs", true, [](int, const char* const*) { return graph_start(); }},
};

bool g_defaults_closing_registered = false;

}  // namespace

const std::vector<AppStartStep>& app_start_steps() { return kSteps; }

Err app_start_run(const std::vector<AppStartStep>& steps, int argc, const char* const* argv) {
  Err last;
  for (size_t i = 0; i < steps.size(); ++i) {
    Err e = steps[i].run(argc, argv);
    if (i + 1 == steps.size()) return e;
    if (steps[i].stops && e) return e;
    e.ignore();
  }
  return Err();
}

Err app_start(int argc, const char* const* argv) { return app_start_run(kSteps, argc, argv); }

AppStartState& app_start_state() { return g_state; }

Err app_report_error(Err error) {
  if (!error.is_error()) return error;
  report_error_box(error).ignore();
  return error;
}

void app_program_title(char* buffer, size_t length) {
  if (length == 0) return;
  msgs_lookup_into("Tit2", buffer, length);
  buffer[length - 1] = '\0';  // a bounded copy may leave it unterminated
}

void app_close_default_databases() {
  Err e = default_databases_close(Err());
  e = blockfile_release(nullptr, e);
  // The windows are gone by now: the error goes to the terminal.
  if (e.is_error()) std::fprintf(stderr, "%s\n", e.text());
}

Err app_open_default_databases() {
  if (!g_defaults_closing_registered) {
    g_defaults_closing_registered = true;
    std::atexit(app_close_default_databases);
  }
  return default_databases_open();
}

}  // namespace qb::shell
