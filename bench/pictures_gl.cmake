# Pictures, GL road: the filters drawn with OpenGL on 1920 × 1080 frames, on a private Xorg
# dummy server (needs root, like the x11 tests) with whatever GL it offers (here Mesa's
# software rasteriser).
vistrel_bench(bench_pictures_gl
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pictures_gl.cpp ${PROJECT_SOURCE_DIR}/tests/os/x11/xorg_dummy.cpp
  LIBS vistrel_ui_pictures)
