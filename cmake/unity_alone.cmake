# Library files that define a private name (in an anonymous namespace, or
# static) that another file of their library defines too, or that leave a
# using-directive behind: they cannot share a unit with every neighbour.
# Each is listed as FILE:SET.  The files of one library and one set share
# units only with each other (in batches, as other files do), so two files
# that clash must have different sets; a file that clashes with an unlisted
# file needs only to be listed.  Giving such a name a meaning of its own,
# or moving a shared helper into a header, takes a file off this list.
# Checked by a build with -DQB_UNITY_BATCH=0, which puts each set of a
# library, and its unlisted files, in one unit.
set(QB_UNITY_SETS
  dbwindows/design/ruler_marks.cpp:1
  dbwindows/design/section_drag_events.cpp:2
  dbwindows/passwords/passwd_set_dialog.cpp:1
  dbwindows/passwords/passwd_window.cpp:2
  dbwindows/queries/query_toolbox.cpp:3
  dbwindows/queries/query_windows.cpp:4
  dbwindows/views/kind_handlers.cpp:1
  dbwindows/views/pointer_events.cpp:1
  dbwindows/views/view_kinds.cpp:1
  dbwindows/views/window_chain.cpp:2
  dbwindows/views/window_suspend.cpp:2
  desktop/core/dynamic_menu.cpp:2
  desktop/core/field_menu.cpp:5
  desktop/core/icon_plot.cpp:1
  desktop/core/menu_file.cpp:1
  desktop/core/menu_open.cpp:2
  desktop/core/pointer.cpp:2
  desktop/core/pointer_shapes.cpp:3
  desktop/core/progress.cpp:4
  desktop/core/redraw.cpp:2
  desktop/core/render_hooks.cpp:3
  desktop/core/scrap.cpp:1
  desktop/core/shell_hooks.cpp:4
  desktop/core/shell_services.cpp:2
  desktop/core/template_store.cpp:1
  desktop/core/transfer_receive.cpp:3
  desktop/core/transfer_send.cpp:4
  desktop/core/upper_hooks.cpp:1
  desktop/core/wimp_calls.cpp:3
  desktop/core/window.cpp:1
  desktop/widgets/message_box.cpp:2
  desktop/widgets/slider.cpp:2
  desktop/widgets/updown.cpp:2
  fields/interval.cpp:1
  graphs/graph_gather.cpp:1
  graphs/graph_record.cpp:1
  graphs/graph_save.cpp:1
  graphs/graph_toolbox.cpp:2
  graphs/graph_window.cpp:2
  language/vm/vm_date_functions.cpp:1
  language/windows/script_editor.cpp:1
  layouts/designer/designer_move.cpp:1
  layouts/designer/rulers.cpp:5
  layouts/dialogues/picformat_dialog.cpp:1
  layouts/dialogues/textsize_dialog.cpp:2
  layouts/drawing/layout_draw.cpp:2
  layouts/drawing/layout_redraw.cpp:4
  recordviews/portals/portal_dialogue.cpp:1
  recordviews/portals/portal_edit.cpp:3
  recordviews/portals/portal_rows.cpp:2
  recordviews/portals/portal_scroll.cpp:3
  render/drawfiles/draw_shapes.cpp:2
  render/drawfiles/drawfile_bbox.cpp:1
  render/films/film_acef.cpp:3
  render/films/film_file.cpp:1
  render/films/film_player.cpp:2
  render/films/lzw_picture.cpp:2
  render/fonts/font_paint.cpp:1
  render/fonts/fontmap.cpp:1
  render/fonts/textstyle.cpp:1
  render/graphics/graphics.cpp:1
  render/metafiles/emf_play.cpp:1
  render/metafiles/emf_to_wmf.cpp:2
  render/metafiles/emf_transform.cpp:1
  render/metafiles/metafile_header.cpp:2
  render/metafiles/wmf_play.cpp:3
  shell/app/graph_frames.cpp:3
  shell/app/hook_points.cpp:1
  shell/documents/graph_frame_files.cpp:1
  shell/menus/list_menus.cpp:2
  shell/menus/menu_driver.cpp:1
  shell/printing/page_box.cpp:1
  shell/printing/print_box.cpp:2
  shell/printing/text_report.cpp:1
  storage/files/open_files.cpp:1
  storage/files/stdb_format.cpp:1
  storage/remote/sent_rows.cpp:2
  storage/system/layout_rows.cpp:1
  storage/system/system_tables.cpp:1
  storage/trees/tree_check.cpp:1
  transfer/map_window.cpp:1
  transfer/merge_value_dialogue.cpp:2
  transfer/text_driver.cpp:1)

# Files that compile alone, in no unit with any other (none at present).
set(QB_UNITY_ALONE)
