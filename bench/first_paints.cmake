# First paints on the offscreen platform over the sim machine: the menu-bar panel after a
# display change, a light/dark theme switch with a display page showing, and the Picture in
# Picture page with two editors.
vistrel_bench(bench_first_paints SOURCES ${CMAKE_CURRENT_LIST_DIR}/first_paints.cpp
  LIBS vistrel_ui_panel vistrel_ui_pictures vistrel_ui_display vistrel_ui_shell vistrel_os_sim Qt6::Widgets)
