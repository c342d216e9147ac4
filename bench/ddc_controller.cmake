vistrel_bench(bench_ddc_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/ddc_controller.cpp
  LIBS vistrel_ui_ddc vistrel_services_ddc vistrel_services_settings vistrel_os_sim vistrel_os_ddc_sim Qt6::Widgets)
