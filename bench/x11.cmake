# The x11 backend's RandR round trips next to the xrandr tool, on a private Xorg dummy server
# (started by the test fixture's helper; needs root, like the tests).
vistrel_bench(bench_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11.cpp ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS vistrel_os_x11)
