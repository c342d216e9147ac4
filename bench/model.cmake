vistrel_bench(bench_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/model.cpp LIBS vistrel_core_model)
