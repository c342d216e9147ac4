# Shared build helpers.

set(VISTREL_WARNINGS -Wall -Wextra -Wpedantic)
if(VISTREL_WERROR)
  list(APPEND VISTREL_WARNINGS -Werror)
endif()

if(VISTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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

# vistrel_test(<name> SOURCES ... [LIBS ...] [ENV k=v ...] [LABELS ...])
# One GoogleTest executable; every test in it is registered with ctest.
function(vistrel_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VISTREL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  set(env QT_QPA_PLATFORM=offscreen VISTREL_SOURCE_DIR=${PROJECT_SOURCE_DIR} VISTREL_BINARY_DIR=${PROJECT_BINARY_DIR})
  list(APPEND env ${ARG_ENV})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" ${props} LABELS "${ARG_LABELS}")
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
