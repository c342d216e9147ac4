# The running program under concurrent clients (socket and HTTP), and whole processes of
# the client on x11 next to /bin/true and xrandr, on sim and a private Xorg dummy server.
vistrel_bench(bench_load
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/load.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/harness.cpp
          ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS Qt6::Core Qt6::Network SQLiteCpp nlohmann_json::nlohmann_json)
target_compile_definitions(bench_load PRIVATE VISTREL_BINARY_DIR_DEFAULT="${PROJECT_BINARY_DIR}")
add_dependencies(bench_load vistrel vistrel_app_program vistrel_watcher_program)

# The anchors of the start to the first answer: a Qt Core and a Qt Widgets program that
# answer on a local socket and do nothing else (bench/start_anchor.cpp).
add_executable(bench_start_anchor_core ${CMAKE_CURRENT_LIST_DIR}/start_anchor.cpp)
target_link_libraries(bench_start_anchor_core PRIVATE Qt6::Core)
add_executable(bench_start_anchor_widgets ${CMAKE_CURRENT_LIST_DIR}/start_anchor.cpp)
target_compile_definitions(bench_start_anchor_widgets PRIVATE START_ANCHOR_WIDGETS)
target_link_libraries(bench_start_anchor_widgets PRIVATE Qt6::Widgets)
add_dependencies(bench_load bench_start_anchor_core bench_start_anchor_widgets)
target_compile_definitions(bench_load PRIVATE
  START_ANCHOR_CORE="$<TARGET_FILE:bench_start_anchor_core>"
  START_ANCHOR_WIDGETS="$<TARGET_FILE:bench_start_anchor_widgets>")
