# A picture in the running program on a private Xorg dummy server (needs root, like the x11
# tests): resident memory before, while and after a picture shows, and the processor time
# of the program and of the X server per frame while it shows.
vistrel_bench(bench_picture_process
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_process.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/harness.cpp
          ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS Qt6::Core Qt6::Network SQLiteCpp nlohmann_json::nlohmann_json)
target_compile_definitions(bench_picture_process PRIVATE VISTREL_BINARY_DIR_DEFAULT="${PROJECT_BINARY_DIR}")
add_dependencies(bench_picture_process vistrel vistrel_app_program)
