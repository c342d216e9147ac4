vistrel_bench(bench_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout.cpp LIBS vistrel_core_layout)
