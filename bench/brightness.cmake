vistrel_bench(bench_brightness SOURCES ${CMAKE_CURRENT_LIST_DIR}/brightness.cpp LIBS vistrel_core_brightness)
# The slider drag on a private Xorg dummy server (needs root, like the x11 tests).
vistrel_bench(bench_brightness_x11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brightness_x11.cpp ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS vistrel_os_x11 vistrel_services_brightness vistrel_core_store Qt6::Core)
