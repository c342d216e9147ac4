# First paints on the offscreen platform over the sim machine: the menu-bar panel after a
# display change, a light/dark theme switch with a display page showing, and the Picture in
# Picture page with two editors.
vistrel_bench(bench_first_paints SOURCES ${CMAKE_CURRENT_LIST_DIR}/first_paints.cpp
  LIBS vistrel_ui_panel vistrel_ui_pictures vistrel_ui_display vistrel_ui_shell vistrel_os_sim Qt6::Widgets)
# The same three on a private Xorg dummy server with openbox and trayer where installed, with
# the program's services over the x11 backend (needs root, like the x11 tests).
vistrel_bench(bench_first_paints_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/first_paints_x11.cpp ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS vistrel_app_shell vistrel_os_x11 Qt6::Widgets)
