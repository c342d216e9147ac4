vistrel_bench(bench_automation SOURCES ${CMAKE_CURRENT_LIST_DIR}/automation.cpp
  LIBS vistrel_services_automation Qt6::Core Qt6::Network)
