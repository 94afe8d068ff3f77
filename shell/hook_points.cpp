// The list of every hook point of the program.  See hook_points.h for how
// to add one; tests/shell/hooks checks the list against the headers and
// against the running program after its start-up.
#include "shell/hook_points.h"

#include "catalogue/access_path.h"
#include "catalogue/catalogue_services.h"
#include "catalogue/layout_hooks.h"
#include "catalogue/query_items.h"
#include "catalogue/query_model.h"
#include "dbwindows/db_save.h"
#include "dbwindows/document_window.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/open_window.h"
#include "dbwindows/pointer_events.h"
#include "dbwindows/record_frames.h"
#include "dbwindows/record_navigation.h"
#include "dbwindows/record_view_calls.h"
#include "dbwindows/report_sections.h"
#include "dbwindows/selection_owner.h"
#include "dbwindows/server_groupings.h"
#include "dbwindows/view_frames.h"
#include "dbwindows/window_modes.h"
#include "dbwindows/window_services.h"
#include "dbwindows/window_suspend.h"
#include "dbwindows/window_titles.h"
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
#include "host/clip_services.h"
#include "host/network.h"
#include "host/station_link.h"
#include "host/telephony.h"
#include "host/upcalls.h"
#include "language/compile_context.h"
#include "language/error_list.h"
#include "language/script_host.h"
#include "language/script_objects.h"
#include "language/vm_pictures.h"
#include "language/windows/error_list_window.h"
#include "layouts/designer_keys.h"
#include "layouts/designer_move.h"
#include "layouts/field_focus.h"
#include "layouts/frame_paint.h"
#include "layouts/layout_coords.h"
#include "layouts/layout_drop.h"
#include "layouts/layout_grid.h"
#include "layouts/layout_object.h"
#include "layouts/object_menu_button.h"
#include "layouts/layout_redraw.h"
#include "layouts/layout_view_click.h"
#include "layouts/object_menu_button.h"
#include "layouts/layout_window_hooks.h"
#include "layouts/mouse_action.h"
#include "layouts/rulers.h"
#include "layouts/style_lookup.h"
#include "net/rpc_calls.h"
#include "net/served_files.h"
#include "platform/event_pump.h"
#include "platform/common_dialogs.h"
#include "platform/modal_run.h"
#include "platform/window_system.h"
#include "recordsets/query_runs.h"
#include "recordsets/run_fill.h"
#include "recordviews/frame_captions.h"
#include "render/chart_bars.h"
#include "render/drawfile_metrics.h"
#include "render/palette.h"
#include "shell/app_hooks.h"
#include "shell/choices_dialogue.h"
#include "shell/menu_driver.h"
#include "shell/page_size.h"
#include "sql/query_part.h"
#include "storage/cursor_subview_hook.h"
#include "storage/cursor_sync_hook.h"
#include "storage/database_handle.h"
#include "storage/field_checks.h"
#include "storage/field_values.h"
#include "storage/file_drivers.h"
#include "storage/open_files.h"
#include "storage/passwd_login.h"
#include "storage/record_buffer.h"
#include "storage/record_cursor.h"
#include "storage/remote_files.h"
#include "storage/request_link.h"
#include "storage/store_chains.h"
#include "storage/store_cursor.h"
#include "storage/update_bracket.h"
#include "storage/write_watch.h"
#include "transfer/map_window.h"
#include "transfer/record_merge.h"
#include "transfer/text_driver.h"

// net/request_link.h cannot share a unit with dbwindows/layout_data.h (both
// name a tag kTagText): its readers are declared here.
bool rpc_set_poll_hook_installed();
// Declared by hand, so the compiler cannot compare it with its definition. It has to stay at
// global scope, take no arguments and return bool: a renamed function would show only when the
// program is linked, and a changed return type might not show at all. The spelling matters too,
// since QB_INSTALLER(rpc_set_progress_hook) builds exactly this name by adding `_installed` to its
// argument. The declaration must also stand above kHookPoints, whose entry makes the call.
bool rpc_set_progress_hook_installed();

// A member of a hook struct, read through the struct's accessor (for the
// structs whose defaults are stand-ins, the accessor of what was installed).
#define QB_HOOK(Struct, accessor, member) \
  HookPoint { #Struct "." #member, [] { return static_cast<bool>((accessor).member); } }
// A member whose default is the real behaviour.
#define QB_REAL_HOOK(Struct, member) HookPoint{#Struct "." #member, nullptr, HookDefault::kReal}
// An installer function, read through `<installer>_installed()`.
#define QB_INSTALLER(installer) \
  HookPoint { #installer, [] { return installer##_installed(); } }
// Only the text of the name is used, so QB_REAL_INSTALLER(set_message_box_script) becomes
// HookPoint{"set_message_box_script", nullptr, HookDefault::kReal}. No `_installed()` function is
// needed, and the compiler does not check that an installer of that name exists: after a rename
// the entry still compiles with the old text. QB_INSTALLER does fail to compile in that case,
// because it makes a call. Turning a real entry into a plain one therefore means providing the
// `_installed()` function first.
#define QB_REAL_INSTALLER(installer) HookPoint{#installer, nullptr, HookDefault::kReal}
// A variable that holds a callable.
#define QB_SLOT(variable) \
  HookPoint { #variable, [] { return variable != nullptr; } }

namespace {

// Each line covers one member or one installer, so a struct with several callables takes several
// lines, and a member added to a struct is not watched until it gets a line of its own. One struct
// may mix both kinds: DocumentWindowCalls has window_template as a real default and its other
// members as plain hooks. The struct's name is part of the entry's name, which keeps
// SummaryPictureServices.emf_merge apart from VmPictureServices.emf_merge. The readers are lambdas
// that run only when called, so building the table asks nothing of the hooks. The groups follow
// the source directories.
const HookPoint kHookPoints[] = {
    // platform/
    QB_INSTALLER(set_event_delivery_hooks),
    QB_INSTALLER(file_dialogue_set_type_namer),
    QB_REAL_INSTALLER(set_message_box_script),
    QB_REAL_INSTALLER(set_modal_script),
    // host/
    QB_HOOK(ClipServices, clip_services_installed(), clip_render_metafile),
    QB_HOOK(ClipServices, clip_services_installed(), emf_set_bits),
    QB_HOOK(ClipServices, clip_services_installed(), file_load_block),
    QB_HOOK(ClipServices, clip_services_installed(), image_to_dib),
    QB_HOOK(ClipServices, clip_services_installed(), selection_set_current),
    QB_HOOK(ClipServices, clip_services_installed(), sprite_to_dib),
    QB_HOOK(ClipServices, clip_services_installed(), xfer_reply),
    QB_REAL_HOOK(NetHostServices, current_user),
    QB_REAL_HOOK(NetHostServices, groups),
    QB_REAL_HOOK(NetHostServices, groups_of_user),
    QB_REAL_HOOK(NetHostServices, host_name),
    QB_REAL_HOOK(NetHostServices, resolve_ipv4),
    QB_REAL_HOOK(NetHostServices, users),
    QB_HOOK(StationLinkHooks, station_link_hooks(), identity),
    QB_HOOK(StationLinkHooks, station_link_hooks(), request_long_names),
    QB_HOOK(StationLinkHooks, station_link_hooks(), serves),
    QB_HOOK(StationLinkHooks, station_link_hooks(), set_request_long_names),
    QB_HOOK(StationLinkHooks, station_link_hooks(), transport_running),
    QB_INSTALLER(set_error_box_hook),
    QB_INSTALLER(set_program_turn_hooks),
    QB_INSTALLER(set_question_box_hook),
    QB_REAL_INSTALLER(telephony_set_service),
    // storage/
    QB_HOOK(ExportServices, file_driver_export_services(), export_table),
    QB_HOOK(ExportServices, file_driver_export_services(), write_header),
    QB_HOOK(FieldCheckLanguage, field_check_language(), compile),
    QB_HOOK(FieldCheckLanguage, field_check_language(), evaluate),
    QB_HOOK(RecordStateHooks, store_record_hooks(), copy_to_cascade),
    QB_HOOK(RecordStateHooks, store_record_hooks(), give_back_surrogate),
    QB_HOOK(RecordStateHooks, store_record_hooks(), id_is_null),
    QB_HOOK(RecordStateHooks, store_record_hooks(), key_fields_null),
    QB_HOOK(RecordStateHooks, store_record_hooks(), mark_dependents),
    QB_HOOK(RecordStateHooks, store_record_hooks(), new_surrogate),
    QB_HOOK(RecordStateHooks, store_record_hooks(), table_locks),
    QB_HOOK(RemoteFileServices, remote_file_services(), changes),
    QB_HOOK(RemoteFileServices, remote_file_services(), check_password),
    QB_HOOK(RemoteFileServices, remote_file_services(), close),
    QB_HOOK(RemoteFileServices, remote_file_services(), delete_row),
    QB_HOOK(RemoteFileServices, remote_file_services(), fetch_catalogue),
    QB_HOOK(RemoteFileServices, remote_file_services(), file_id),
    QB_HOOK(RemoteFileServices, remote_file_services(), flush),
    QB_HOOK(RemoteFileServices, remote_file_services(), number_item),
    QB_HOOK(RemoteFileServices, remote_file_services(), open),
    QB_HOOK(RemoteFileServices, remote_file_services(), passwords_release),
    QB_HOOK(RemoteFileServices, remote_file_services(), passwords_take),
    QB_HOOK(RemoteFileServices, remote_file_services(), read_row_at),
    QB_HOOK(RemoteFileServices, remote_file_services(), read_rows),
    QB_HOOK(RemoteFileServices, remote_file_services(), send_design),
    QB_HOOK(RemoteFileServices, remote_file_services(), served_query),
    QB_HOOK(RemoteFileServices, remote_file_services(), served_statement),
    QB_HOOK(RemoteFileServices, remote_file_services(), server),
    QB_HOOK(RemoteFileServices, remote_file_services(), server_name),
    QB_HOOK(RemoteFileServices, remote_file_services(), store_query),
    QB_HOOK(RemoteFileServices, remote_file_services(), unlock_query),
    QB_HOOK(RemoteFileServices, remote_file_services(), value_list_query),
    QB_HOOK(RemoteFileServices, remote_file_services(), version),
    QB_HOOK(RemoteFileServices, remote_file_services(), write_row),
    QB_HOOK(RequestLinkHooks, storage_request_link_hooks(), check_error),
    QB_HOOK(RequestLinkHooks, storage_request_link_hooks(), escape_poll),
    QB_INSTALLER(blockfile_set_document_mark_query),
    QB_REAL_INSTALLER(blockfile_set_commit_wait),
    QB_INSTALLER(blockfile_set_roll_back_listener),
    QB_REAL_INSTALLER(cursor_set_database_resolver),
    QB_INSTALLER(cursor_set_query_opener),
    QB_INSTALLER(cursor_set_reader_opener),
    QB_INSTALLER(cursor_set_record_check),
    QB_INSTALLER(cursor_set_subview_opener),
    QB_INSTALLER(cursor_set_sync_hook),
    QB_INSTALLER(dbhandle_set_change_notice),
    QB_INSTALLER(dbhandle_set_write_watch),
    QB_INSTALLER(field_values_set_evaluator),
    QB_INSTALLER(passwd_set_prompt_hook),
    QB_INSTALLER(passwd_set_server_groupings_fetch),
    QB_INSTALLER(recbuf_set_code_walk),
    // fields/
    QB_HOOK(FieldLookupServices, field_lookup_services(), find_any),
    QB_HOOK(FieldLookupServices, field_lookup_services(), names_equal),
    QB_HOOK(FieldServices, field_services(), aggregate_item_name),
    QB_HOOK(FieldServices, field_services(), code_list_free),
    QB_HOOK(FieldServices, field_services(), compiled_formula),
    QB_HOOK(FieldServices, field_services(), errlist_remove_field),
    QB_HOOK(FieldServices, field_services(), next_serial),
    QB_HOOK(FieldServices, field_services(), raise_error),
    QB_HOOK(FieldServices, field_services(), record_buffer_free),
    QB_HOOK(FieldServices, field_services(), table_name),
    QB_HOOK(FieldServices, field_services(), table_unlink),
    QB_HOOK(SummaryPictureServices, summary_picture_services(), drawfile_bbox),
    QB_HOOK(SummaryPictureServices, summary_picture_services(), emf_merge),
    QB_INSTALLER(set_object_missing_hook),
    // catalogue/
    QB_HOOK(AccessPathServices, access_path_services(), other),
    QB_HOOK(AccessPathServices, access_path_services(), own),
    QB_HOOK(AccessPathServices, access_path_services(), state_item),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_get_set),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_new),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), action_release),
    QB_HOOK(CatalogueLayoutHooks, catalogue_layout_hooks(), grid_defaults),
    QB_HOOK(CatalogueServices, catalogue_services(), build_chain),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_delete),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_set_extent),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_set_mode),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_shows_table),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_stored),
    QB_HOOK(CatalogueServices, catalogue_services(), chain_write_definition),
    QB_HOOK(CatalogueServices, catalogue_services(), close_database),
    QB_HOOK(CatalogueServices, catalogue_services(), compiled_free),
    QB_HOOK(CatalogueServices, catalogue_services(), copy_records),
    QB_HOOK(CatalogueServices, catalogue_services(), default_layout),
    QB_HOOK(CatalogueServices, catalogue_services(), frames_rebind),
    QB_HOOK(CatalogueServices, catalogue_services(), import_release),
    QB_HOOK(CatalogueServices, catalogue_services(), item_open_view),
    QB_HOOK(CatalogueServices, catalogue_services(), item_release_view),
    QB_HOOK(CatalogueServices, catalogue_services(), open_database),
    QB_HOOK(CatalogueServices, catalogue_services(), query_model_free),
    QB_HOOK(CatalogueServices, catalogue_services(), script_release),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_copy),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_each_id),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_equal),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_free),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_matches),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_read),
    QB_HOOK(CatalogueServices, catalogue_services(), symlist_write),
    QB_HOOK(CatalogueServices, catalogue_services(), table_held),
    QB_HOOK(QueryModelServices, query_model_services(), apply_sql),
    QB_HOOK(QueryModelServices, query_model_services(), commit),
    QB_HOOK(QueryModelServices, query_model_services(), join_add),
    QB_HOOK(QueryModelServices, query_model_services(), join_check_types),
    QB_HOOK(QueryModelServices, query_model_services(), relations_store),
    QB_HOOK(QueryModelServices, query_model_services(), sort_add_field),
    QB_HOOK(QueryModelServices, query_model_services(), text_width),
    QB_HOOK(QueryServices, query_services(), attach_part),
    QB_HOOK(QueryServices, query_services(), build_view),
    QB_HOOK(QueryServices, query_services(), compile),
    QB_HOOK(QueryServices, query_services(), convert_syntax),
    QB_HOOK(QueryServices, query_services(), generate_sql),
    QB_HOOK(QueryServices, query_services(), ordering_of),
    QB_HOOK(QueryServices, query_services(), parameter_list),
    QB_HOOK(QueryServices, query_services(), result_view),
    // sql/
    QB_INSTALLER(query_part_set_access_finder),
    // language/
    QB_HOOK(QueryNameHooks, query_name_hooks(), find_field),
    QB_HOOK(QueryNameHooks, query_name_hooks(), has_table),
    QB_HOOK(ScriptHost, script_host(), beep),
    QB_HOOK(ScriptHost, script_host(), busy_is_on),
    QB_HOOK(ScriptHost, script_host(), busy_percent),
    QB_HOOK(ScriptHost, script_host(), current_query_item),
    QB_HOOK(ScriptHost, script_host(), find_frame),
    QB_HOOK(ScriptHost, script_host(), frame_clear),
    QB_HOOK(ScriptHost, script_host(), frame_read_value),
    QB_HOOK(ScriptHost, script_host(), frame_set_caret),
    QB_HOOK(ScriptHost, script_host(), frame_write_text),
    QB_HOOK(ScriptHost, script_host(), layout_change_request),
    QB_HOOK(ScriptHost, script_host(), menu_choose),
    QB_HOOK(ScriptHost, script_host(), menu_close),
    QB_HOOK(ScriptHost, script_host(), menu_open),
    QB_HOOK(ScriptHost, script_host(), save_database),
    QB_HOOK(ScriptHost, script_host(), show_layout),
    QB_HOOK(ScriptHost, script_host(), show_named_layout),
    QB_HOOK(ScriptObjectHost, script_object_host(), current_record_set),
    QB_HOOK(VmPictureServices, vm_picture_services(), drawfile_bbox),
    QB_HOOK(VmPictureServices, vm_picture_services(), drawfile_transform),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_delete),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_get_bits),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_merge),
    QB_HOOK(VmPictureServices, vm_picture_services(), emf_transform),
    QB_REAL_INSTALLER(errlist_set_opener),
    QB_INSTALLER(errlist_set_reporter),
    // recordsets/
    QB_HOOK(RunFillScheduler, run_fill_scheduler(), progress),
    QB_HOOK(RunFillScheduler, run_fill_scheduler(), schedule),
    QB_REAL_INSTALLER(run_fill_set_ticks),
    // desktop/
    QB_HOOK(RenderHooks, render_installed(), bbc_beep),
    QB_HOOK(RenderHooks, render_installed(), bbc_draw),
    QB_HOOK(RenderHooks, render_installed(), bbc_eor_boxes),
    QB_HOOK(RenderHooks, render_installed(), bbc_fill_rect),
    QB_HOOK(RenderHooks, render_installed(), bbc_modevar),
    QB_HOOK(RenderHooks, render_installed(), bbc_move),
    QB_HOOK(RenderHooks, render_installed(), bbc_rect_outline),
    QB_HOOK(RenderHooks, render_installed(), bbc_release_gdi),
    QB_HOOK(RenderHooks, render_installed(), bbc_set_clip),
    QB_HOOK(RenderHooks, render_installed(), bbc_text_setup),
    QB_HOOK(RenderHooks, render_installed(), colour_set_font_colours),
    QB_HOOK(RenderHooks, render_installed(), colour_set_gcol),
    QB_HOOK(RenderHooks, render_installed(), colour_set_gcol_action),
    QB_HOOK(RenderHooks, render_installed(), desktop_palette),
    QB_HOOK(RenderHooks, render_installed(), font_paint_transformed),
    QB_HOOK(RenderHooks, render_installed(), font_scan_string),
    QB_HOOK(RenderHooks, render_installed(), font_setcurrent),
    QB_HOOK(RenderHooks, render_installed(), font_style_name),
    QB_HOOK(RenderHooks, render_installed(), redraw_slot_set),
    QB_HOOK(RenderHooks, render_installed(), redraw_window_slots),
    QB_HOOK(RenderHooks, render_installed(), sprite_plot_scaled),
    QB_HOOK(RenderHooks, render_installed(), sprite_read_size),
    QB_HOOK(ShellHooks, shell_installed(), app_exit),
    QB_HOOK(ShellHooks, shell_installed(), layout_set_input_focus),
    QB_HOOK(ShellHooks, shell_installed(), mainframe_install_menu),
    QB_HOOK(ShellHooks, shell_installed(), statusbar_set_text),
    QB_HOOK(ShellServices, shell_services_installed(), app_bump_change_count),
    QB_HOOK(ShellServices, shell_services_installed(), app_close_menu),
    QB_HOOK(ShellServices, shell_services_installed(), cmdline_read),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_save_answer),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_save_setup),
    QB_HOOK(ShellServices, shell_services_installed(), filedlg_store_filter_index),
    QB_HOOK(ShellServices, shell_services_installed(), mainframe_enable),
    QB_HOOK(ShellServices, shell_services_installed(), menu_popup_native),
    QB_HOOK(ShellServices, shell_services_installed(), menubar_command_select),
    QB_HOOK(ShellServices, shell_services_installed(), pane_place_at_box),
    QB_HOOK(ShellServices, shell_services_installed(), set_open_file_type),
    QB_HOOK(ShellServices, shell_services_installed(), string_resource),
    QB_HOOK(ShellServices, shell_services_installed(), window_open_at_point),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_close),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_list),
    QB_HOOK(UpperHooks, upper_installed(), dbwin_unsaved_count),
    QB_HOOK(UpperHooks, upper_installed(), drag_hook),
    QB_HOOK(UpperHooks, upper_installed(), drag_receiver_override),
    QB_HOOK(UpperHooks, upper_installed(), drop_complete),
    QB_HOOK(UpperHooks, upper_installed(), drop_confirm),
    QB_HOOK(UpperHooks, upper_installed(), entity_savetext),
    QB_HOOK(UpperHooks, upper_installed(), import_file),
    QB_HOOK(UpperHooks, upper_installed(), station_quit_message),
    QB_INSTALLER(redraw_set_content_painter),
    QB_INSTALLER(redraw_set_gadget_hooks),
    QB_INSTALLER(set_app_idle_hook),
    QB_REAL_INSTALLER(set_host_window_factory),
    QB_REAL_INSTALLER(set_pointer_reader),
    QB_REAL_INSTALLER(set_view_chooser),
    QB_INSTALLER(widevent_init),
    // render/
    QB_HOOK(DrawMetrics, draw_metrics_installed(), sprite_size),
    QB_HOOK(DrawMetrics, draw_metrics_installed(), text_box),
    QB_HOOK(DrawMetrics, draw_metrics_installed(), transformed_text_box),
    QB_INSTALLER(graph_set_bar_colours_hook),
    // layouts/
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), copy_selection),
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), delete_selection),
    QB_HOOK(DesignerKeyHooks, layout_designer_key_hooks(), paste_request),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), add_partner),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), edit_window_open),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), portal_step),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), search_enabled),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), set_caret),
    QB_HOOK(FieldFocusCalls, field_focus_calls(), write_access),
    QB_HOOK(LayoutDropCalls, layout_drop_calls(), data_box),
    QB_HOOK(LayoutDropCalls, layout_drop_calls(), place),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), copy_object),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), finish_placed),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), make_captions),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), portal_placed),
    QB_HOOK(LayoutMoveHooks, layout_move_hooks(), remove_object),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), change),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), enumerate),
    QB_HOOK(LayoutWindowHooks, layout_window_hooks(), moved),
    QB_HOOK(MouseActionCalls, mouse_action_calls(), after_run),
    QB_HOOK(MouseActionCalls, mouse_action_calls(), store_pending_edit),
    QB_INSTALLER(frame_set_portal_painter),
    QB_INSTALLER(layout_set_caret_handler),
    QB_INSTALLER(layout_set_chain_deleter),
    QB_REAL_INSTALLER(layout_set_subview_release_hook),
    QB_INSTALLER(layout_set_grid_lookup),
    QB_INSTALLER(layout_set_menu_button_test),
    QB_INSTALLER(layout_set_pointer_handler),
    QB_REAL_INSTALLER(layout_set_style_lookup),
    QB_INSTALLER(layout_set_window_values_painter),
    QB_INSTALLER(layout_set_window_values_shown),
    QB_REAL_INSTALLER(ruler_set_unit_choice),
    // dbwindows/
    QB_HOOK(DocumentWindowCalls, document_window_calls(), close_dialogues),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), document_gone),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), join_attach),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), join_detach),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), rebuild_titles),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), release_focus),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), texteditor_close),
    QB_HOOK(DocumentWindowCalls, document_window_calls(), view_release),
    QB_REAL_HOOK(DocumentWindowCalls, window_template),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), find_frames),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), join_table),
    QB_HOOK(LayoutDataCalls, layout_data_calls(), make_captions),
    QB_HOOK(PointerCalls, pointer_calls(), action_dispatch),
    QB_HOOK(PointerCalls, pointer_calls(), new_text_label),
    QB_HOOK(PointerCalls, pointer_calls(), portal_dialogue),
    QB_HOOK(PointerCalls, pointer_calls(), subview_click),
    QB_HOOK(PointerCalls, pointer_calls(), texted_event),
    QB_HOOK(RecordChoices, record_choices(), prompt_record),
    QB_HOOK(RecordFrameCalls, record_frame_calls(), load),
    QB_HOOK(RecordViewCalls, record_view_calls(), commit_pending),
    QB_HOOK(RecordViewCalls, record_view_calls(), delete_related),
    QB_HOOK(RecordViewCalls, record_view_calls(), enter_new_record),
    QB_HOOK(RecordViewCalls, record_view_calls(), release_reading),
    QB_HOOK(RecordViewCalls, record_view_calls(), show_record),
    QB_HOOK(RecordViewCalls, record_view_calls(), store_frame_text),
    QB_HOOK(RecordViewCalls, record_view_calls(), window_event),
    QB_HOOK(SectionHooks, section_hooks(), create),
    QB_HOOK(SectionHooks, section_hooks(), move),
    QB_HOOK(SectionHooks, section_hooks(), remove),
    QB_HOOK(SelectionCalls, selection_calls(), broadcast),
    QB_HOOK(SelectionCalls, selection_calls(), clear_selection),
    QB_HOOK(SelectionCalls, selection_calls(), clear_text_selection),
    QB_HOOK(SelectionCalls, selection_calls(), move_caret),
    QB_HOOK(SelectionCalls, selection_calls(), remove_caret),
    QB_HOOK(ServerGroupingsLink, server_groupings_link(), fetch),
    QB_HOOK(ServerGroupingsLink, server_groupings_link(), release),
    QB_HOOK(SuspendCalls, suspend_calls(), apply_position_changes),
    QB_HOOK(SuspendCalls, suspend_calls(), file_users),
    QB_HOOK(SuspendCalls, suspend_calls(), known_users),
    QB_HOOK(SuspendCalls, suspend_calls(), notify_others),
    QB_HOOK(SuspendCalls, suspend_calls(), release_view),
    QB_HOOK(SuspendCalls, suspend_calls(), reply),
    QB_HOOK(SuspendCalls, suspend_calls(), reselect_layout),
    QB_REAL_HOOK(SuspendCalls, switch_kind),
    QB_REAL_HOOK(SwitchCalls, during_switch),
    QB_HOOK(SwitchCalls, switch_calls(), menu_keys),
    QB_HOOK(SwitchCalls, switch_calls(), save_box),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), document_title),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), make_frame),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), set_document_title),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), show_frame),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), started),
    QB_HOOK(ViewFrameCalls, view_frame_calls(), window_remade),
    QB_HOOK(WindowModeCalls, window_mode_calls(), marking_refresh),
    QB_HOOK(WindowModeCalls, window_mode_calls(), section_close),
    QB_HOOK(WindowModeCalls, window_mode_calls(), section_open),
    QB_HOOK(WindowModeCalls, window_mode_calls(), texted_set_caret),
    QB_HOOK(WindowServices, window_services(), apply_sort),
    QB_HOOK(WindowServices, window_services(), commit_criteria),
    QB_HOOK(WindowServices, window_services(), drop_query),
    QB_HOOK(WindowServices, window_services(), frames_describe_all),
    QB_HOOK(WindowServices, window_services(), join_delete_selected),
    QB_HOOK(WindowServices, window_services(), list_record_at),
    QB_HOOK(WindowServices, window_services(), load_file),
    QB_HOOK(WindowServices, window_services(), menu_open_numbered),
    QB_HOOK(WindowServices, window_services(), query_action),
    QB_HOOK(WindowServices, window_services(), query_begin),
    QB_HOOK(WindowServices, window_services(), query_relayout),
    QB_HOOK(WindowServices, window_services(), default_layout),
    QB_HOOK(WindowServices, window_services(), result_layout),
    QB_HOOK(WindowServices, window_services(), saved_as),
    QB_HOOK(WindowServices, window_services(), query_manage),
    QB_HOOK(WindowServices, window_services(), query_model_clear),
    QB_HOOK(WindowServices, window_services(), refresh_query),
    QB_HOOK(WindowServices, window_services(), run_query),
    QB_HOOK(WindowServices, window_services(), run_update),
    QB_HOOK(WindowServices, window_services(), search_criteria_count),
    QB_HOOK(WindowServices, window_services(), search_step),
    QB_HOOK(WindowServices, window_services(), strip_events),
    QB_HOOK(WindowServices, window_services(), subset_toggle),
    QB_HOOK(WindowServices, window_services(), release_active),
    QB_HOOK(WindowServices, window_services(), tablelist_open),
    QB_INSTALLER(db_save_set_copy_hook),
    QB_REAL_INSTALLER(db_save_set_prompt_choice),
    QB_INSTALLER(dbwin_set_divider_drag),
    QB_INSTALLER(dbwin_set_divider_test),
    QB_INSTALLER(dbwin_set_graph_drag_hook),
    // recordviews/
    QB_HOOK(CaptionChoices, caption_choices(), show_formulae),
    QB_HOOK(CaptionChoices, caption_choices(), show_tabs),
    // transfer/
    QB_INSTALLER(map_window_set_imports_changed),
    QB_INSTALLER(merge_set_map_window),
    QB_INSTALLER(merge_set_remote_runner),
    QB_INSTALLER(merge_set_value_question),
    QB_INSTALLER(text_set_headings_choice),
    // net/
    QB_SLOT(escape_poll_hook),
    QB_REAL_INSTALLER(event_log_set_sink),
    QB_INSTALLER(rpc_set_poll_hook),
    QB_INSTALLER(rpc_set_progress_hook),
    QB_INSTALLER(served_files_set_notice_listener),
    // graphs/
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), area_size),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), export_frame),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), import_frame),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), make_frame),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), open_iconbar_menu),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), open_menu),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), print),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), reply_word),
    QB_HOOK(GraphFrameCalls, graph_frame_calls(), set_title),
    QB_INSTALLER(toolbox_set_menu_opener),
    // shell/
    QB_REAL_HOOK(AppHooks, beep),
    QB_REAL_HOOK(AppHooks, message_box),
    QB_REAL_HOOK(AppHooks, open_url),
    QB_REAL_HOOK(AppHooks, send),
    QB_INSTALLER(choices_set_changed_hook),
    QB_INSTALLER(menu_set_handlers),
    QB_REAL_INSTALLER(menu_set_bar_selection),
    QB_REAL_INSTALLER(set_printer_defaults_reader),
};

// Names that resemble hook points but do not belong in kHookPoints, each with the reason. Many are
// types whose callable belongs to one object, request or run, so there is no single program-wide
// slot that start-up could fill. MenuDriverState is here for another reason: its contents are
// already watched through the menu_set_handlers entry above. The names are plain text, which the
// compiler does not compare with the code, so a rename has to be repeated here by hand. Types come
// first and functions after them, each group in byte order, which is why DUpDown stands before
// DateTimeDisplays.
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

// The span takes its length from the array, so a line added to kHookPoints needs no count changed
// elsewhere. It refers to the table without copying it, which is sound because the table has
// static storage; a table local to this function would leave the caller with a dangling span.
// Getting the span calls none of the readers. A caller who walks it must test `installed` before
// calling it, as the entries made by QB_REAL_HOOK and QB_REAL_INSTALLER hold nullptr there.
std::span<const HookPoint> hook_points() { return kHookPoints; }
// Kept apart from hook_points() so that hook_points_unfilled() does not see these names: they have
// no reader to call, only a name and an explanation. Adding a name here therefore changes no
// report of that function, and it does not silence an entry that is also in kHookPoints. As with
// the other span, the caller gets a view of a static table and has nothing to release.
std::span<const HookLookAlike> hook_look_alikes() { return kLookAlikes; }

// Compares what the list says of each hook with the state of the running program, and returns one
// sentence for each disagreement. With a reader and no real default there are four cases:
// installed without a reason and empty with a reason both agree; empty without a reason and
// installed with a reason are both reported. So despite the name, a filled hook can appear too.
// Call it after start-up has installed its hooks, since before that an ordinary hook still waiting
// for its installer counts as missing. Nothing is remembered between calls, so a later call can
// give a different answer.
std::vector<std::string> hook_points_unfilled() {
  // Stays empty when nothing disagrees, so a caller can test for success with empty(). The
  // sentences keep the order of kHookPoints, which puts the hooks of one directory next to each
  // other in the report. Equal names are not merged: an entry written twice in the table would be
  // reported twice.
  std::vector<std::string> out;
  // The walk goes on after a disagreement, so one call reports every hook that is wrong and not
  // just the first. If two members of ClipServices were both empty, both would be named. Entries
  // are judged one by one: a struct with one member filled and another empty gives a sentence for
  // the empty one alone.
  for (const HookPoint& p : hook_points()) {
    // The test for a null reader has to come before the call on the next line, because calling
    // through an empty reader is an error at run time. Entries from the two REAL macros meet both
    // conditions: AppHooks.beep has kReal and nullptr. Either condition is enough by itself, so an
    // entry marked kReal is passed over even if it is given a reader, and an entry with neither a
    // reader nor kReal is passed over without a word. A new entry that is meant to be checked
    // therefore needs a reader and must not be marked kReal.
    if (p.kind == HookDefault::kReal || !p.installed) continue;
    // Asked once and kept, so that both tests below judge the same answer. What runs depends on
    // the macro that made the entry: QB_HOOK fetches the struct through its accessor and converts
    // the member to bool, QB_INSTALLER calls the matching `_installed()` function, and QB_SLOT
    // compares the variable with nullptr. For ClipServices.emf_set_bits the call is
    // clip_services_installed().emf_set_bits, read at this moment. The answer tells only whether
    // something is there, not whether it is the right function.
    const bool installed = p.installed();
    // A reason on the entry excuses an empty hook, so only one without a reason is reported. If
    // ClipServices.xfer_reply were empty, the sentence would be "ClipServices.xfer_reply is not
    // installed". The name is made a std::string first because + cannot join two C strings. None
    // of the five macros takes a reason, so a hook that may rightly stay empty needs its HookPoint
    // written out in the table with the reason given.
    if (!installed && !p.reason) out.push_back(std::string(p.name) + " is not installed");
    // Keeps the excuses honest: once a hook is filled, a reason left on its entry would hide the
    // loss of that hook later, so the entry is reported until the reason is removed. The old
    // reason is quoted to help find it in the table. This test and the one above need opposite
    // values of `installed`, so an entry gives at most one sentence. Testing p.reason first also
    // matters for the line below, as a null C string must not be added to a std::string.
    if (installed && p.reason)
      out.push_back(std::string(p.name) + " is installed now: drop its reason (\"" + p.reason + "\")");
  }
  // The sentences own their text, so they stay valid whatever is installed or removed afterwards.
  // An empty result means that each entry the loop examined agrees with its reason or lack of one;
  // it says nothing about the hooks with real defaults, which were passed over, nor about a hook
  // that has no line in kHookPoints.
  return out;
}
