vistrel_bench(bench_tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools.cpp
  LIBS vistrel_services_shell vistrel_services_tools vistrel_os_sim vistrel_os_ddc_sim)
