# Pictures: the CPU filter chain and frame scaling on 1920 × 1080 frames, and display capture
# on a private Xorg dummy server (needs root, like the x11 tests).
vistrel_bench(bench_pictures
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS vistrel_core_pictures vistrel_os_x11)
