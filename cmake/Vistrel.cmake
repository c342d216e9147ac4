# Shared build helpers.

set(VISTREL_WARNINGS -Wall -Wextra -Wpedantic)
if(VISTREL_WERROR)
  list(APPEND VISTREL_WARNINGS -Werror)
endif()

if(VISTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The linker: lld on request (CI asks for it). Every test executable links most of the tree
# with the sanitizers' runtime, which ld.bfd takes several times longer to do. Off by
# default: the release client's link (app/) is tuned to what ld.bfd does with libm.
option(VISTREL_USE_LLD "Link with lld (the lld package)" OFF)
if(VISTREL_USE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# vistrel_library(<name> [STATIC] SOURCES ... [LIBS ...])
# A library target of our own code with the project's warnings.
function(vistrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VISTREL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# vistrel_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [PER_SUITE])
# One GoogleTest executable; every test in it is registered with ctest. With PER_SUITE
# each suite (TEST/TEST_F first argument) is one ctest entry run as one process, so a
# suite can share what is costly to make (an Xorg server) across its tests.
function(vistrel_test name)
  cmake_parse_arguments(ARG "PER_SUITE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VISTREL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  # One variable only: gtest_discover_tests (CMake 3.25) flattens a list given as one
  # property's value, so a second variable would become a property name of its own. The
  # tests find the source and build folders through paths compiled into them.
  set(env QT_QPA_PLATFORM=offscreen)
  if(ARG_PER_SUITE)
    set(suites)
    foreach(source ${ARG_SOURCES})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} lines REGEX "^TEST(_F)?\\([A-Za-z0-9_]+,")
      foreach(line ${lines})
        string(REGEX REPLACE "^TEST(_F)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${line}")
        list(APPEND suites ${suite})
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    foreach(suite ${suites})
      add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.*)
      set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${env}" ${props} LABELS "${ARG_LABELS}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "${env}" ${props} LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Adds every immediate sub-folder of the current source folder that has a CMakeLists.txt.
function(vistrel_add_subsystems)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Precompiled headers. A clean build spends most of its time parsing the same third-party
# headers (nlohmann-json, Qt, GoogleTest, fmt) again in every translation unit, so a few
# shared precompiled headers, one per kind of target, are made once and every target of
# that kind reuses one. GCC uses a precompiled header only when the macros it depends on
# and the code-model flags match, hence: FMT_SHARED and _REENTRANT for everybody (pkg-config
# hands the sound server's users -D_REENTRANT, which glibc ignores but GCC still counts as a
# difference), -fPIC for every user
# (executables too), and the kind chosen from what the target links (Qt Core, Qt Widgets,
# GoogleTest). Sources compiled with their own options (e.g. -O2) keep parsing normally.
# Every source of a Qt target then sees Qt's keyword macros (signals, slots, emit, foreach),
# so those words are no names for anything else.
# On by default for builds without a compiler launcher (CI's clean clone); ccache does not
# cache precompiled-header builds without extra sloppiness settings, so builds through a
# launcher stay as they were.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(vistrel_pch_default OFF)
else()
  set(vistrel_pch_default ON)
endif()
option(VISTREL_PCH "Share precompiled headers of the third-party libraries between targets" ${vistrel_pch_default})

set(VISTREL_PCH_BASE
  <algorithm> <array> <chrono> <cmath> <cstdint> <functional> <map> <memory> <optional>
  <set> <string> <string_view> <vector> <nlohmann/json.hpp> <fmt/format.h>)
set(VISTREL_PCH_QT
  <QObject> <QString> <QStringList> <QVariant> <QTimer> <QCoreApplication> <QPointer>)
set(VISTREL_PCH_WIDGETS
  <QWidget> <QApplication> <QLabel> <QPushButton> <QBoxLayout> <QCheckBox> <QStyle>
  <QIcon> <QPalette> <QPainter>)
set(VISTREL_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# Collects into out_var every target reachable from target through its link libraries.
function(vistrel_link_closure target out_var)
  set(seen ${${out_var}})
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

function(vistrel_targets_in dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    vistrel_targets_in(${child} child_targets)
    list(APPEND targets ${child_targets})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# Called once, after every target is defined. Targets that do not link Qt have nothing for
# moc to do, yet AUTOMOC (on for the whole project) would give each a scan step and an
# empty translation unit to compile; it is turned off for them.
function(vistrel_automoc_only_for_qt)
  vistrel_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    set(closure)
    vistrel_link_closure(${target} closure)
    if(NOT Qt6::Core IN_LIST closure)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
endfunction()

# Called once, after every target is defined.
function(vistrel_precompile_headers)
  if(NOT VISTREL_PCH)
    return()
  endif()
  set(pch_dir ${PROJECT_BINARY_DIR}/pch)
  file(WRITE ${pch_dir}/empty.cpp "// The precompiled headers' own translation unit.\n")
  set(kinds base qt widgets)
  if(TARGET GTest::gtest)
    list(APPEND kinds base_test qt_test widgets_test)
  endif()
  foreach(kind ${kinds})
    set(holder vistrel_pch_${kind})
    add_library(${holder} OBJECT ${pch_dir}/empty.cpp)
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_compile_options(${holder} PRIVATE ${VISTREL_WARNINGS})
    target_compile_definitions(${holder} PRIVATE FMT_SHARED _REENTRANT)
    target_link_libraries(${holder} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
    set(headers ${VISTREL_PCH_BASE})
    if(kind MATCHES "^(qt|widgets)")
      target_link_libraries(${holder} PRIVATE Qt6::Core)
      list(APPEND headers ${VISTREL_PCH_QT})
    endif()
    if(kind MATCHES "^widgets")
      target_link_libraries(${holder} PRIVATE Qt6::Widgets)
      list(APPEND headers ${VISTREL_PCH_WIDGETS})
    endif()
    if(kind MATCHES "_test$")
      target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers ${VISTREL_PCH_TEST})
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
  endforeach()

  vistrel_targets_in(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^(vistrel_pch_|fuzz_)")
      continue()
    endif()
    set(closure)
    vistrel_link_closure(${target} closure)
    set(kind base)
    if(Qt6::Widgets IN_LIST closure)
      set(kind widgets)
    elseif(Qt6::Core IN_LIST closure)
      set(kind qt)
    endif()
    if(GTest::gtest IN_LIST closure OR GTest::gmock IN_LIST closure)
      string(APPEND kind _test)
    endif()
    target_precompile_headers(${target} REUSE_FROM vistrel_pch_${kind})
    target_compile_options(${target} PRIVATE -fPIC)
    target_compile_definitions(${target} PRIVATE FMT_SHARED _REENTRANT)
    # A source with options of its own (an optimisation level) cannot use the header.
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      get_source_file_property(options ${source} DIRECTORY ${dir} COMPILE_OPTIONS)
      get_source_file_property(flags ${source} DIRECTORY ${dir} COMPILE_FLAGS)
      if(options OR flags)
        set_source_files_properties(${source} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
