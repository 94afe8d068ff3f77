// The list of every hook point of the program.  See hook_points.h for how
// to add one; tests/shell/hooks checks the list against the headers and
// against the running program after its start-up.
#include "shell/app/hook_points.h"

#include "catalogue/tables/access_path.h"
#include "catalogue/database/catalogue_services.h"
#include "catalogue/layouts/layout_hooks.h"
#include "catalogue/queries/query_items.h"
#include "catalogue/queries/query_model.h"
#include "dbwindows/files/db_save.h"
#include "dbwindows/views/document_window.h"
#include "dbwindows/clipboard/layout_data.h"
#include "dbwindows/files/open_window.h"
#include "dbwindows/views/pointer_events.h"
#include "dbwindows/records/record_frames.h"
#include "dbwindows/records/record_navigation.h"
#include "dbwindows/views/record_view_calls.h"
#include "dbwindows/design/report_sections.h"
#include "dbwindows/views/selection_owner.h"
#include "dbwindows/passwords/server_groupings.h"
#include "dbwindows/views/view_frames.h"
#include "dbwindows/views/window_modes.h"
#include "dbwindows/views/window_services.h"
#include "dbwindows/views/window_suspend.h"
#include "dbwindows/views/window_titles.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/redraw.h"
#include "desktop/core/render_hooks.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/upper_hooks.h"
#include "desktop/core/window.h"
#include "desktop/widgets/widevent.h"
#include "fields/field_desc.h"
#include "fields/field_lookup.h"
#include "fields/summary_values.h"
#include "fields/typed_value.h"
#include "graphs/graph_frames.h"
#include "graphs/graph_toolbox.h"
#include "host/clipboard/clip_services.h"
#include "host/services/network.h"
#include "host/services/station_link.h"
#include "host/services/telephony.h"
#include "host/services/upcalls.h"
#include "language/compiler/compile_context.h"
#include "language/compiler/error_list.h"
#include "language/scripts/script_host.h"
#include "language/scripts/script_objects.h"
#include "language/vm/vm_pictures.h"
#include "language/windows/error_list_window.h"
#include "layouts/designer/designer_keys.h"
#include "layouts/designer/designer_move.h"
#include "layouts/frames/field_focus.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/model/layout_coords.h"
#include "layouts/designer/layout_drop.h"
#include "layouts/designer/layout_grid.h"
#include "layouts/model/layout_object.h"
#include "layouts/model/object_menu_button.h"
#include "layouts/drawing/layout_redraw.h"
#include "layouts/drawing/layout_view_click.h"
#include "layouts/model/object_menu_button.h"
#include "layouts/model/layout_window_hooks.h"
#include "layouts/model/mouse_action.h"
#include "layouts/designer/rulers.h"
#include "layouts/model/style_lookup.h"
#include "net/transport/request_link.h"
#include "net/transport/rpc_calls.h"
#include "net/client/served_files.h"
#include "platform/event_pump.h"
#include "platform/common_dialogs.h"
#include "platform/modal_run.h"
#include "platform/window_system.h"
#include "platform/window_system_calls.h"
#include "recordsets/results/query_runs.h"
#include "recordsets/cursors/run_fill.h"
#include "recordviews/frames/frame_captions.h"
#include "render/drawfiles/chart_bars.h"
#include "render/drawfiles/drawfile_metrics.h"
#include "render/graphics/palette.h"
#include "shell/app/app_hooks.h"
#include "shell/dialogues/choices_dialogue.h"
#include "shell/menus/menu_driver.h"
#include "shell/printing/page_size.h"
#include "sql/compiler/query_part.h"
#include "storage/cursors/cursor_subview_hook.h"
#include "storage/cursors/cursor_sync_hook.h"
#include "storage/handles/database_handle.h"
#include "storage/records/field_checks.h"
#include "storage/records/field_values.h"
#include "storage/files/file_drivers.h"
#include "storage/files/open_files.h"
#include "storage/passwords/passwd_login.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"
#include "storage/remote/remote_files.h"
#include "storage/remote/request_link.h"
#include "storage/cursors/store_chains.h"
#include "storage/cursors/store_cursor.h"
#include "storage/files/update_bracket.h"
#include "storage/files/write_watch.h"
#include "transfer/map_window.h"
#include "transfer/record_merge.h"
#include "transfer/text_driver.h"
#include "shell/layer.h"

namespace qb::shell {

// A member of a hook struct, read through the struct's accessor (for the
// structs whose defaults are stand-ins, the accessor of what was installed).
#define QB_HOOK(Struct, accessor, member) \
  HookPoint { #Struct "." #member, [] { return static_cast<bool>((accessor).member); } }
// A member whose default is the real behaviour.
#define QB_REAL_HOOK(Struct, member) HookPoint{#Struct "." #member, nullptr, HookDefault::kReal}
// An installer function, read through `<installer>_installed()`.
#define QB_INSTALLER(installer) \
  HookPoint { #installer, [] { return installer##_installed(); } }
// Carries no test, only the name and the kind, so hook_points_unfilled passes over the entry and
// no `<installer>_installed()` function has to exist. The name is only turned into a string here:
// the compiler does not check it, and after a rename the entry still builds with the old name.
// QB_INSTALLER differs in that, since it pastes the name into a call and fails to build when the
// function is missing.
#define QB_REAL_INSTALLER(installer) HookPoint{#installer, nullptr, HookDefault::kReal}
// A variable that holds a callable.
#define QB_SLOT(variable) \
  HookPoint { #variable, [] { return variable != nullptr; } }

namespace {

// One entry for each member or installer, grouped by the directory it belongs to. The tests are
// lambdas without captures that run when asked, not when the table is built, so they see the hooks
// as they stand at that moment. The text given to `.by` is a plain string: renaming the function
// it names breaks no build, so change it here as well. For instance, shell_install_view_frames
// fills six members of ViewFrameCalls and each has its line below; a seventh member would need a
// seventh line before hook_points_unfilled could notice that it was left empty.
const HookPoint kHookPoints[] = {
    // platform/
    QB_INSTALLER(set_event_delivery_hooks).by("coroutine_init"),
    // the window system, which the program links and command-line tools do not
    QB_HOOK(WindowSystemCalls, window_system_calls(), run_messages).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), wake_messages).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), busy_turn).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), busy_end).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), create_window).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), window_at).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), create_tab_strip).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), create_font).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), create_image).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), dialog_units).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), radio_width).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), scrollbar_width).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), menu_bar_height).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), pointer).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), set_pointer).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), set_pointer_shape).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), wait_pointer).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), has_pointer).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), beep).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), watch_outside_presses).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), message_box).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), file_dialogue).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), colour_dialogue).by("qt_window_system_install"),
    QB_HOOK(WindowSystemCalls, window_system_calls(), text_entry_dialogue).by("qt_window_system_install"),
    QB_INSTALLER(file_dialogue_set_type_namer).by("app_install_shell_hooks"),
    QB_REAL_INSTALLER(set_message_box_script),
    QB_REAL_INSTALLER(set_modal_script),
    // host/
    QB_HOOK(ClipServices, clip_services_installed(), clip_render_metafile).by("clip_metafile_install"),
    QB_HOOK(ClipServices, clip_services_installed(), emf_set_bits).by("render_install_desktop_services"),
    QB_HOOK(ClipServices, clip_services_installed(), file_load_block).by("desktop_install_clip_services"),
    QB_HOOK(ClipServices, clip_services_installed(), image_to_dib).by("render_install_desktop_services"),
    QB_HOOK(ClipServices, clip_services_installed(), selection_set_current).by("selection_install"),
    QB_HOOK(ClipServices, clip_services_installed(), sprite_to_dib).by("render_install_desktop_services"),
    QB_HOOK(ClipServices, clip_services_installed(), xfer_reply).by("desktop_install_clip_services"),
    QB_REAL_HOOK(NetHostServices, current_user),
    QB_REAL_HOOK(NetHostServices, groups),
    QB_REAL_HOOK(NetHostServices, groups_of_user),
    QB_REAL_HOOK(NetHostServices, host_name),
    QB_REAL_HOOK(NetHostServices, resolve_ipv4),
    QB_REAL_HOOK(NetHostServices, users),
    QB_HOOK(StationLinkHooks, station_link_hooks(), identity).by("net_install_station_hooks"),
    QB_HOOK(StationLinkHooks, station_link_hooks(), request_long_names).by("net_install_station_hooks"),
    QB_HOOK(StationLinkHooks, station_link_hooks(), serves).by("net_install_station_hooks"),
    QB_HOOK(StationLinkHooks, station_link_hooks(), set_request_long_names).by("net_install_station_hooks"),
    QB_HOOK(StationLinkHooks, station_link_hooks(), transport_running).by("net_install_station_hooks"),
    QB_INSTALLER(set_error_box_hook).by("desktop_install_boxes"),
    QB_INSTALLER(set_program_turn_hooks).by("coroutine_init"),
    QB_INSTALLER(set_question_box_hook).by("desktop_install_boxes"),
    QB_REAL_INSTALLER(telephony_set_service),
    // storage/
    QB_HOOK(ExportServices, file_driver_export_services(), export_table).by("transfer_install_drivers"),
    QB_HOOK(ExportServices, file_driver_export_services(), write_header).by("transfer_install_drivers"),
    QB_HOOK(FieldCheckLanguage, field_check_language(), compile).by("language_install_services"),
    QB_HOOK(FieldCheckLanguage, field_check_language(), evaluate).by("language_install_services"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), copy_to_cascade).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), give_back_surrogate).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), id_is_null).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), key_fields_null).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), mark_dependents).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), new_surrogate).by("cursor_install_record_hooks"),
    QB_HOOK(RecordStateHooks, store_record_hooks(), table_locks).by("cursor_install_record_hooks"),
    QB_HOOK(RemoteFileServices, remote_file_services(), changes).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), check_password).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), close).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), delete_row).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), fetch_catalogue).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), file_id).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), flush).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), number_item).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), open).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), passwords_release).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), passwords_take).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), read_row_at).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), read_rows).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), send_design).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), served_query).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), served_statement).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), server).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), server_name).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), store_query).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), unlock_query).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), value_list_query).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), version).by("served_files_install"),
    QB_HOOK(RemoteFileServices, remote_file_services(), write_row).by("served_files_install"),
    QB_HOOK(RequestLinkHooks, storage_request_link_hooks(), check_error).by("net_install_request_link_hooks"),
    QB_HOOK(RequestLinkHooks, storage_request_link_hooks(), escape_poll).by("net_install_request_link_hooks"),
    QB_INSTALLER(blockfile_set_document_mark_query).by("app_install_hooks"),
    QB_REAL_INSTALLER(blockfile_set_commit_wait),
    QB_INSTALLER(blockfile_set_roll_back_listener).by("tree_file_of"),
    QB_REAL_INSTALLER(cursor_set_database_resolver),
    QB_INSTALLER(cursor_set_query_opener).by("recordsets_install_hooks"),
    QB_INSTALLER(cursor_set_reader_opener).by("recordsets_install_hooks"),
    QB_INSTALLER(cursor_set_record_check).by("dbhandle_install_services"),
    QB_INSTALLER(cursor_set_subview_opener).by("recordsets_install_hooks"),
    QB_INSTALLER(cursor_set_sync_hook).by("recordsets_install_hooks"),
    QB_INSTALLER(dbhandle_set_change_notice).by("recordsets_install_hooks"),
    QB_INSTALLER(dbhandle_set_write_watch).by("recordsets_install_hooks"),
    QB_INSTALLER(field_values_set_evaluator).by("language_install_services"),
    QB_INSTALLER(passwd_set_prompt_hook).by("dbwin_install_password_prompt"),
    QB_INSTALLER(passwd_set_server_groupings_fetch).by("net_install_server_groupings_link"),
    QB_INSTALLER(recbuf_set_code_walk).by("language_install_services"),
    // fields/
    QB_HOOK(FieldLookupServices, field_lookup_services(), find_any).by("field_lookup_install"),
    QB_HOOK(FieldLookupServices, field_lookup_services(), names_equal).by("field_lookup_install"),
    QB_HOOK(FieldServices, field_services(), aggregate_item_name).by("sql_install_services"),
    QB_HOOK(FieldServices, field_services(), code_list_free).by("language_install_services"),
    QB_HOOK(FieldServices, field_services(), compiled_formula).by("language_install_services"),
    QB_HOOK(FieldServices, field_services(), errlist_remove_field).by("language_install_services"),
    QB_HOOK(FieldServices, field_services(), next_serial).by("cat_install_field_services"),
    QB_HOOK(FieldServices, field_services(), raise_error).by("net_install_request_link_hooks"),
    QB_HOOK(FieldServices, field_services(), record_buffer_free).by("storage_install_hooks"),
    QB_HOOK(FieldServices, field_services(), table_name).by("cat_install_field_services"),
    QB_HOOK(FieldServices, field_services(), table_unlink).by("cat_install_field_services"),
    QB_HOOK(SummaryPictureServices, summary_picture_services(), drawfile_bbox).by("render_install_summary_pictures"),
    QB_HOOK(SummaryPictureServices, summary_picture_services(), emf_merge).by("render_install_summary_pictures"),
    QB_INSTALLER(set_object_missing_hook).by("language_install_services"),
    // catalogue/
    QB_HOOK(AccessPathServices, access_path_services(), other).by("install_access_paths"),
    QB_HOOK(AccessPathServices, access_path_services(), own).by("install_access_paths"),
    QB_HOOK(AccessPathServices, access_path_services(), state_item).by("install_access_paths"),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_get_set).by("layouts_install_catalogue_hooks"),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_new).by("layouts_install_catalogue_hooks"),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_release).by("layouts_install_catalogue_hooks"),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), grid_defaults).by("layouts_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), build_chain).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_delete).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_set_extent).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_set_mode).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_shows_table).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_stored).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_write_definition).by("dbwin_install_catalogue_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), close_database).by("dbhandle_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), compiled_free).by("sql_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), copy_records).by("transfer_install_drivers"),
    QB_HOOK(CatalogueServices, catalogue_services(), default_layout).by("dbhandle_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), frames_rebind).by("frames_rebind_install"),
    QB_HOOK(CatalogueServices, catalogue_services(), import_release).by("transfer_install_drivers"),
    QB_HOOK(CatalogueServices, catalogue_services(), run_action).by("recordsets_install_hooks"),
    QB_HOOK(CatalogueServices, catalogue_services(), item_open_view).by("sql_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), item_release_view).by("sql_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), open_database).by("dbhandle_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), query_model_free).by("query_model_install"),
    QB_HOOK(CatalogueServices, catalogue_services(), script_release).by("language_install_services"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_copy).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_each_id).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_equal).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_free).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_matches).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_read).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_write).by("sql_install_catalogue_symbols"),
    QB_HOOK(CatalogueServices, catalogue_services(), table_held).by("net_install_table_retiring"),
    QB_HOOK(QueryModelServices, query_model_services(), apply_sql).by("sql_install_services"),
    QB_HOOK(QueryModelServices, query_model_services(), commit).by("dbwin_install_join_list"),
    QB_HOOK(QueryModelServices, query_model_services(), join_add).by("dbwin_install_join_list"),
    QB_HOOK(QueryModelServices, query_model_services(), join_check_types).by("dbwin_install_join_list"),
    QB_HOOK(QueryModelServices, query_model_services(), relations_store).by("dbwin_install_join_list"),
    QB_HOOK(QueryModelServices, query_model_services(), sort_add_field).by("sql_install_catalogue_symbols"),
    QB_HOOK(QueryModelServices, query_model_services(), text_width).by("joinwin_install"),
    QB_HOOK(QueryServices, query_services(), attach_part).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), build_view).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), compile).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), convert_syntax).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), generate_sql).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), ordering_of).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), parameter_list).by("sql_install_services"),
    QB_HOOK(QueryServices, query_services(), result_view).by("sql_install_services"),
    // sql/
    QB_INSTALLER(query_part_set_access_finder).by("recordsets_install_hooks"),
    // language/
    QB_HOOK(QueryNameHooks, query_name_hooks(), find_field).by("sql_install_name_hooks"),
    QB_HOOK(QueryNameHooks, query_name_hooks(), has_table).by("sql_install_name_hooks"),
    QB_HOOK(ScriptHost, script_host(), beep).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), busy_is_on).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), busy_percent).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), current_query_item).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), find_frame).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), frame_clear).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), frame_read_value).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), frame_set_caret).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), frame_write_text).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), layout_change_request).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), menu_choose).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), menu_close).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), menu_open).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), save_database).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), show_layout).by("shell_install_script_host"),
    QB_HOOK(ScriptHost, script_host(), show_named_layout).by("shell_install_script_host"),
    QB_HOOK(ScriptObjectHost, script_object_host(), current_record_set).by("shell_install_script_host"),
    QB_HOOK(VmPictureServices, vm_picture_services(), drawfile_bbox).by("render_install_script_pictures"),
    QB_HOOK(VmPictureServices, vm_picture_services(), drawfile_transform).by("render_install_script_pictures"),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_delete).by("render_install_script_pictures"),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_get_bits).by("render_install_script_pictures"),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_merge).by("render_install_script_pictures"),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_transform).by("render_install_script_pictures"),
    QB_REAL_INSTALLER(errlist_set_opener),
    QB_INSTALLER(errlist_set_reporter).by("errlist_window_install"),
    // recordsets/
    QB_HOOK(RunFillScheduler, run_fill_scheduler(), progress).by("dbwin_install_run_fill_scheduler"),
    QB_HOOK(RunFillScheduler, run_fill_scheduler(), schedule).by("dbwin_install_run_fill_scheduler"),
    QB_REAL_INSTALLER(run_fill_set_ticks),
    // desktop/
    QB_HOOK(RenderHooks, render_installed(), bbc_beep).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_draw).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_eor_boxes).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_fill_rect).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_modevar).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_move).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_rect_outline).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_release_gdi).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_set_clip).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), bbc_text_setup).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), colour_set_font_colours).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), colour_set_gcol).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), colour_set_gcol_action).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), desktop_palette).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), font_paint_transformed).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), font_scan_string).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), font_setcurrent).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), font_style_name).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), redraw_slot_set).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), redraw_window_slots).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), sprite_plot_scaled).by("render_install_desktop_services"),
    QB_HOOK(RenderHooks, render_installed(), sprite_read_size).by("render_install_desktop_services"),
    QB_HOOK(ShellHooks, shell_installed(), app_exit).by("app_install_shell_hooks"),
    QB_HOOK(ShellHooks, shell_installed(), layout_set_input_focus).by("app_install_shell_hooks"),
    QB_HOOK(ShellHooks, shell_installed(), mainframe_install_menu).by("app_install_shell_hooks"),
    QB_HOOK(ShellHooks, shell_installed(), statusbar_set_text).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), app_bump_change_count).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), app_close_menu).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), cmdline_read).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_save_answer).by("shell_install_save_dialogue"),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_save_setup).by("shell_install_save_dialogue"),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_store_filter_index).by("shell_install_save_dialogue"),
    QB_HOOK(ShellServices, shell_services_installed(), mainframe_enable).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), menu_popup_native).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), menubar_command_select).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), pane_place_at_box).by("shell_install_pane_placement"),
    QB_HOOK(ShellServices, shell_services_installed(), set_open_file_type).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), string_resource).by("app_install_shell_hooks"),
    QB_HOOK(ShellServices, shell_services_installed(), window_open_at_point).by("window_at_point_install"),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_close).by("dbwindows_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_list).by("dbwindows_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_unsaved_count).by("dbwindows_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), drag_hook).by("layouts_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), drag_receiver_override).by("layouts_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), drop_complete).by("layouts_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), drop_confirm).by("layouts_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), entity_savetext).by("dbwindows_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), import_file).by("transfer_install_desktop_hooks"),
    QB_HOOK(UpperHooks, upper_installed(), station_quit_message).by("net_install_desktop_hooks"),
    QB_INSTALLER(redraw_set_content_painter).by("record_views_install"),
    QB_INSTALLER(redraw_set_gadget_hooks).by("widevent_init"),
    QB_INSTALLER(set_app_idle_hook).by("app_init_instance"),
    QB_REAL_INSTALLER(set_host_window_factory),
    QB_REAL_INSTALLER(set_pointer_reader),
    QB_REAL_INSTALLER(set_view_chooser),
    QB_INSTALLER(widevent_init).by("shell_install_widget_hooks"),
    // render/
    QB_HOOK(DrawMetrics, draw_metrics_installed(), sprite_size).by("draw_metrics_install_fonts"),
    QB_HOOK(DrawMetrics, draw_metrics_installed(), text_box).by("draw_metrics_install_fonts"),
    QB_HOOK(DrawMetrics, draw_metrics_installed(), transformed_text_box).by("draw_metrics_install_fonts"),
    QB_INSTALLER(graph_set_bar_colours_hook).by("graph_install_bar_colours"),
    // layouts/
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), copy_selection).by("dbwin_install_designer_hooks"),
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), delete_selection).by("dbwin_install_designer_hooks"),
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), paste_request).by("dbwin_install_designer_hooks"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), add_partner).by("record_views_install"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), edit_window_open).by("record_views_install"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), portal_step).by("portals_install"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), search_enabled).by("record_views_install"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), set_caret).by("record_views_install"),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), write_access).by("record_views_install"),
    QB_HOOK(LayoutDropCalls, layout_drop_calls(), data_box).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutDropCalls, layout_drop_calls(), place).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), copy_object).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), finish_placed).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), make_captions).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), portal_placed).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), remove_object).by("dbwin_install_designer_hooks"),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), change).by("dbwin_install_window_list_hooks"),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), enumerate).by("dbwin_install_window_list_hooks"),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), moved).by("dbwin_install_window_list_hooks"),
    QB_HOOK(MouseActionCalls, mouse_action_calls(), after_run).by("dbwin_install_action_hooks"),
    QB_HOOK(MouseActionCalls, mouse_action_calls(), store_pending_edit).by("record_views_install"),
    QB_INSTALLER(frame_set_portal_painter).by("portals_install"),
    QB_INSTALLER(layout_set_caret_handler).by("record_views_install"),
    QB_INSTALLER(layout_set_chain_deleter).by("dbwin_install_hooks"),
    QB_REAL_INSTALLER(layout_set_subview_release_hook),
    QB_INSTALLER(layout_set_grid_lookup).by("dbwin_install_designer_hooks"),
    QB_INSTALLER(layout_set_menu_button_test).by("record_views_install"),
    QB_INSTALLER(layout_set_pointer_handler).by("dbwin_install_layout_pointer"),
    QB_REAL_INSTALLER(layout_set_style_lookup),
    QB_INSTALLER(layout_set_window_values_painter).by("record_views_install"),
    QB_INSTALLER(layout_set_window_values_shown).by("record_views_install"),
    QB_REAL_INSTALLER(ruler_set_unit_choice),
    // dbwindows/
    QB_HOOK(DocumentWindowCalls, document_window_calls(), close_dialogues).by("shell_install_close_steps"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), document_gone).by("app_install_hooks"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), join_attach).by("joinwin_install"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), join_detach).by("joinwin_install"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), rebuild_titles).by("shell_install_close_steps"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), release_focus).by("record_views_install"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), texteditor_close).by("record_views_install"),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), view_release).by("record_views_install"),
    QB_REAL_HOOK(DocumentWindowCalls, window_template),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), find_frames).by("record_views_install"),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), join_table).by("record_views_install"),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), make_captions).by("record_views_install"),
    QB_HOOK(PointerCalls, pointer_calls(), action_dispatch).by("dbwin_install_action_hooks"),
    QB_HOOK(PointerCalls, pointer_calls(), new_text_label).by("record_views_install_design_editing"),
    QB_HOOK(PointerCalls, pointer_calls(), portal_dialogue).by("portals_install"),
    QB_HOOK(PointerCalls, pointer_calls(), subview_click).by("portals_install"),
    QB_HOOK(PointerCalls, pointer_calls(), texted_event).by("record_views_install_design_editing"),
    QB_HOOK(RecordChoices, record_choices(), prompt_record).by("choices_install_readers"),
    QB_HOOK(RecordFrameCalls, record_frame_calls(), load).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), commit_pending).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), delete_related).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), enter_new_record).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), release_reading).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), show_record).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), store_frame_text).by("record_views_install"),
    QB_HOOK(RecordViewCalls, record_view_calls(), window_event).by("record_views_install"),
    QB_HOOK(SectionHooks, section_hooks(), create).by("dbwin_section_hooks_install"),
    QB_HOOK(SectionHooks, section_hooks(), move).by("dbwin_section_hooks_install"),
    QB_HOOK(SectionHooks, section_hooks(), remove).by("dbwin_section_hooks_install"),
    QB_HOOK(SelectionCalls, selection_calls(), broadcast).by("record_views_install_design_editing"),
    QB_HOOK(SelectionCalls, selection_calls(), clear_selection).by("record_views_install_design_editing"),
    QB_HOOK(SelectionCalls, selection_calls(), clear_text_selection).by("record_views_install_design_editing"),
    QB_HOOK(SelectionCalls, selection_calls(), move_caret).by("record_views_install_design_editing"),
    QB_HOOK(SelectionCalls, selection_calls(), remove_caret).by("record_views_install_design_editing"),
    QB_HOOK(ServerGroupingsLink, server_groupings_link(), fetch).by("net_install_server_groupings_link"),
    QB_HOOK(ServerGroupingsLink, server_groupings_link(), release).by("net_install_server_groupings_link"),
    QB_HOOK(SuspendCalls, suspend_calls(), apply_position_changes).by("dbwin_install_suspend_calls"),
    QB_HOOK(SuspendCalls, suspend_calls(), file_users).by("dbwin_install_suspend_calls"),
    QB_HOOK(SuspendCalls, suspend_calls(), known_users).by("dbwin_install_suspend_calls"),
    QB_HOOK(SuspendCalls, suspend_calls(), notify_others).by("net_install_window_notices"),
    QB_HOOK(SuspendCalls, suspend_calls(), release_view).by("dbwin_install_suspend_calls"),
    QB_HOOK(SuspendCalls, suspend_calls(), reply).by("net_install_window_notices"),
    QB_HOOK(SuspendCalls, suspend_calls(), reselect_layout).by("dbwin_install_suspend_calls"),
    QB_REAL_HOOK(SuspendCalls, switch_kind),
    QB_REAL_HOOK(SwitchCalls, during_switch),
    QB_HOOK(SwitchCalls, switch_calls(), menu_keys).by("appmenu_attach_handlers"),
    QB_HOOK(SwitchCalls, switch_calls(), save_box).by("appmenu_attach_handlers"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), document_title).by("shell_install_view_frames"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), make_frame).by("shell_install_view_frames"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), set_document_title).by("shell_install_view_frames"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), show_frame).by("shell_install_view_frames"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), started).by("shell_install_view_frames"),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), window_remade).by("shell_install_view_frames"),
    QB_HOOK(WindowModeCalls, window_mode_calls(), marking_refresh).by("record_views_install"),
    QB_HOOK(WindowModeCalls, window_mode_calls(), section_close).by("sections_install"),
    QB_HOOK(WindowModeCalls, window_mode_calls(), section_open).by("sections_install"),
    QB_HOOK(WindowModeCalls, window_mode_calls(), texted_set_caret).by("record_views_install_design_editing"),
    QB_HOOK(WindowServices, window_services(), apply_sort).by("record_views_install"),
    QB_HOOK(WindowServices, window_services(), commit_criteria).by("record_views_install"),
    QB_HOOK(WindowServices, window_services(), drop_query).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), frames_describe_all).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), join_delete_selected).by("joinwin_install"),
    QB_HOOK(WindowServices, window_services(), list_record_at).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), load_file).by("view_file_drop_install"),
    QB_HOOK(WindowServices, window_services(), menu_open_numbered).by("appmenu_attach_handlers"),
    QB_HOOK(WindowServices, window_services(), query_action).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), query_begin).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), query_relayout).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), default_layout).by("transfer_install_desktop_hooks"),
    QB_HOOK(WindowServices, window_services(), result_layout).by("transfer_install_desktop_hooks"),
    QB_HOOK(WindowServices, window_services(), saved_as).by("appmenu_attach_handlers"),
    QB_HOOK(WindowServices, window_services(), query_manage).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), query_model_clear).by("joinwin_install"),
    QB_HOOK(WindowServices, window_services(), refresh_query).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), run_query).by("record_views_install"),
    QB_HOOK(WindowServices, window_services(), run_update).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), search_criteria_count).by("record_views_install"),
    QB_HOOK(WindowServices, window_services(), search_step).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), strip_events).by("dbwin_install_hooks"),
    QB_HOOK(WindowServices, window_services(), subset_toggle).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), release_active).by("window_service_calls_install"),
    QB_HOOK(WindowServices, window_services(), tablelist_open).by("joinwin_install"),
    QB_INSTALLER(db_save_set_copy_hook).by("transfer_install_drivers"),
    QB_REAL_INSTALLER(db_save_set_prompt_choice),
    QB_INSTALLER(dbwin_set_divider_drag).by("dbwin_install_action_hooks"),
    QB_INSTALLER(dbwin_set_divider_test).by("dbwin_install_action_hooks"),
    QB_INSTALLER(dbwin_set_graph_drag_hook).by("graph_start"),
    // recordviews/
    QB_HOOK(CaptionChoices, caption_choices(), show_formulae).by("appmenu_attach_handlers"),
    QB_HOOK(CaptionChoices, caption_choices(), show_tabs).by("appmenu_attach_handlers"),
    // transfer/
    QB_INSTALLER(map_window_set_imports_changed).by("import_menus_install_hooks"),
    QB_INSTALLER(merge_set_map_window).by("transfer_install_desktop_hooks"),
    QB_INSTALLER(merge_set_remote_runner).by("served_files_install"),
    QB_INSTALLER(merge_set_value_question).by("transfer_install_desktop_hooks"),
    QB_INSTALLER(text_set_headings_choice).by("app_install_hooks"),
    // net/
    QB_SLOT(escape_poll_hook).by("rpc_links_install"),
    QB_REAL_INSTALLER(event_log_set_sink),
    QB_INSTALLER(rpc_set_poll_hook).by("net_install_desktop_hooks"),
    QB_INSTALLER(rpc_set_progress_hook).by("net_install_desktop_hooks"),
    QB_INSTALLER(served_files_set_notice_listener).by("net_install_window_notices"),
    // graphs/
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), area_size).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), export_frame).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), import_frame).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), make_frame).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), open_iconbar_menu).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), open_menu).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), print).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), reply_word).by("shell_install_graph_frames"),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), set_title).by("shell_install_graph_frames"),
    QB_INSTALLER(toolbox_set_menu_opener).by("graph_axis_menu_install"),
    // shell/
    QB_REAL_HOOK(AppHooks, beep),
    QB_REAL_HOOK(AppHooks, message_box),
    QB_REAL_HOOK(AppHooks, open_url),
    QB_REAL_HOOK(AppHooks, send),
    QB_INSTALLER(choices_set_changed_hook).by("app_install_hooks"),
    QB_INSTALLER(menu_set_handlers).by("appmenu_attach_handlers"),
    QB_REAL_INSTALLER(menu_set_bar_selection),
    QB_REAL_INSTALLER(set_printer_defaults_reader),
};

// Names that could be taken for hook points, each with the reason it is not one. Many are
// callbacks that belong to a single object or job and are given when it is made or started, so
// there is no one state after start-up to test. Others add to a list, release a claim or serve
// tests. MenuDriverState is here because its contents are already listed as menu_set_handlers.
// These entries carry no test and hook_points_unfilled does not look at them, so a hook that
// start-up must fill belongs in the table above, not here. The names stand in byte order, capitals
// before small letters: DUpDown comes before DateTimeDisplays.
const HookLookAlike kLookAlikes[] = {
    {"AddTableOwner", "the owner of one add-table box, given when the box opens"},
    {"AppStartStep", "one step of the start-up sequence: the table of steps runs them in order"},
    {"CharStream", "one character stream's sink, given when the stream opens"},
    {"Clipboard", "the clipboard object's own render handler, set by its owner"},
    {"ColourPatch", "one colour patch's handler, given when it is made"},
    {"DUpDown", "one up/down widget's handler, given when it is made"},
    {"DateTimeDisplays", "one client's table of date and time displays"},
    {"DboxButton", "the action of one button of a message box"},
    {"DragClaim", "one drag's claim, made when the drag starts"},
    {"FileDialogueRequest", "one file dialogue's request"},
    {"FileDriver", "the functions of one file type's driver (file_driver_install)"},
    {"HookPoint", "the entries of this list"},
    {"IconList", "one icon list's handler, given when it is made"},
    {"ImportCounts", "one import's report of the values reading changed, given with the import"},
    {"KeyRef", "the comparison of one key reference"},
    {"LabelColumn", "one label column's handler, given when it is made"},
    {"LayoutFrame", "one frame's store callback"},
    {"MeasureField", "one measure field's handler, given when it is made"},
    {"MenuDriverState", "holds what menu_set_handlers installs, listed under that name"},
    {"MergeRequest", "the completion of one merge request"},
    {"MergeSettings", "the question of one merge, given when it starts"},
    {"NetworkPlaces", "the places one open dialogue offers, given with its request"},
    {"PagePreview", "one page preview's handler, given when it is made"},
    {"PasswdChange", "the check of one password change"},
    {"RangeBar", "one range bar's handler, given when it is made"},
    {"ReadBuffer", "one read buffer's error report"},
    {"RecordCodecOptions", "the options of one record coding"},
    {"RedrawSlot", "one pane's redraw slot of a window"},
    {"SaveBoxJob", "the writer of one save"},
    {"SaveDescription", "the procedures of one save"},
    {"ServerLink", "the ends of one server link"},
    {"Slider", "one slider's handler, given when it is made"},
    {"SliderNumber", "one slider number's handler, given when it is made"},
    {"Sorter", "the comparison of one sort, given when the sort starts"},
    {"SubmenuRecord", "the creator of one submenu"},
    {"TabStrip", "one tab strip's handler, given when it is made"},
    {"TextEditor", "one editor window's owner procedure"},
    {"Transport", "one transport's server starter"},
    {"TreeFile", "one tree file's update hook"},
    {"UpDown", "one up/down widget's handler, given when it is made"},
    {"Waiter", "one lock request waiting for its record, given when it waits"},
    {"XferReceiver", "the receivers of one transfer"},
    {"ZoomBox", "one zoom box's handler, given when it opens"},
    {"help_reply_watch", "a watcher of help requests; the help reply is complete without one"},
    {"rpc_set_value_answerer", "set for the length of one merge and put back after it"},
    {"save_dialogue_proc", "makes the save procedure of a writer; installs nothing"},
    {"socket_set_send_watch", "a test's recorder of the datagrams sent; the program sets none"},
    {"wimp_on_outermost_leave", "adds a listener to a list that needs none"},
    {"wind_idle_release", "releases one idle claim"},
    {"window_on_close", "adds a listener to a list that needs none"},
    {"window_on_delete", "adds a listener to a list that needs none"},
};

}  // namespace

// The span takes its length from the array, so a new entry needs no count changed. It refers to
// the table itself, which lasts as long as the program, so a caller may keep it.
std::span<const HookPoint> hook_points() { return kHookPoints; }
// Gives names and reasons only; whether any of them is set cannot be asked through this list.
std::span<const HookLookAlike> hook_look_alikes() { return kLookAlikes; }

// Runs the test of each entry that has one against the present state and gathers a sentence for
// every disagreement, instead of stopping at the first. It installs nothing itself. The answer
// depends on when it is called: before choices_install_readers has run, for example, it would hold
// "RecordChoices.prompt_record is not installed", though nothing is wrong yet, so call it once
// start-up is over. The sentence gives the hook's name but not its installer; look for that in the
// `.by` text of the entry.
std::vector<std::string> hook_points_unfilled() {
  std::vector<std::string> out;
  // The messages come out in the order of the table, so those of one directory stay together.
  for (const HookPoint& p : hook_points()) {
    // A hook whose default is the real behaviour works when nobody has set it, so being unset is
    // no finding. The macros for such hooks give a null test, which must not be called; the second
    // condition also covers an entry of another kind that was written without a test. The order
    // matters to the next line: it may call the test only because both cases have left the loop
    // here.
    if (p.kind == HookDefault::kReal || !p.installed) continue;
    // Asked once and kept, so that both checks below judge the same answer.
    const bool installed = p.installed();
    // A reason marks a gap that is expected. Of the four cases two are in order and add nothing:
    // installed without a reason, and not installed with one. The other two each add one sentence,
    // and as they need opposite values of `installed`, an entry never adds both.
    if (!installed && !p.reason) out.push_back(std::string(p.name) + " is not installed");
    // A reason that outlived its gap would do harm later: if the hook stopped being installed
    // again, the check above would stay silent because of it. So a filled hook that still has a
    // reason counts as a finding too. With the reason "no such window", the sentence ends in: is
    // installed now: drop its reason ("no such window").
    if (installed && p.reason)
      out.push_back(std::string(p.name) + " is installed now: drop its reason (\"" + p.reason + "\")");
  }
  // Empty when every tested entry agrees with its reason or lack of one. Entries without a test
  // leave no trace here, so an empty result says nothing about them.
  return out;
}

}  // namespace qb::shell
