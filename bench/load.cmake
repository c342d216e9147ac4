# The running program under concurrent clients (socket and HTTP), and whole processes of
# the client on x11 next to /bin/true and xrandr, on sim and a private Xorg dummy server.
vistrel_bench(bench_load
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/load.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/harness.cpp
          ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS Qt6::Core Qt6::Network SQLiteCpp nlohmann_json::nlohmann_json)
target_compile_definitions(bench_load PRIVATE VISTREL_BINARY_DIR_DEFAULT="${PROJECT_BINARY_DIR}")
add_dependencies(bench_load vistrel vistrel_app_program)
