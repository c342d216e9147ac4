vistrel_bench(bench_display_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_page.cpp
  LIBS vistrel_ui_display vistrel_ui_shell vistrel_os_sim Qt6::Widgets)
