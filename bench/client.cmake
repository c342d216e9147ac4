# `vistrel display get` as a script pays for it: a whole process of the real executable
# against a running instance on sim, next to `xrandr --query` on a private Xorg dummy
# server and a process that does nothing (the machine's floor); the program's start next
# to a Qt Widgets program that only answers on a local socket (bench/load.cmake).
vistrel_bench(bench_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/client.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/harness.cpp
          ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS Qt6::Core Qt6::Network SQLiteCpp nlohmann_json::nlohmann_json)
target_compile_definitions(bench_client PRIVATE VISTREL_BINARY_DIR_DEFAULT="${PROJECT_BINARY_DIR}")
add_dependencies(bench_client vistrel vistrel_app_program vistrel_watcher_program bench_start_anchor_widgets)
target_compile_definitions(bench_client PRIVATE START_ANCHOR_WIDGETS="$<TARGET_FILE:bench_start_anchor_widgets>")
