# GoogleTest built from Debian's sources for every build, native and cross alike, so the
# sanitizer and mingw builds get a framework compiled with their own flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(VELLIO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VELLIO_WINE_BITS 64)
  else()
    set(VELLIO_WINE_BITS 32)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${VELLIO_WINEPREFIX} ${VELLIO_WINE_BITS})
endif()

# vellio_add_test(name SOURCES ... LIBS ... [LABEL name])
# Natively every test case becomes its own CTest entry; under Wine one entry per program,
# since each Wine start costs far more than a test case.
function(vellio_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABEL" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vellio_options ${T_LIBS} GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 900 SKIP_RETURN_CODE 77)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600)
  endif()
endfunction()

# vellio_check_pe(target): a test that the built file is a PE image for this build's machine
# and needs no mingw runtime DLL beside it.
function(vellio_check_pe target)
  if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(format pei-x86-64)
  else()
    set(format pei-i386)
  endif()
  add_test(NAME ${target}_pe_format
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-pe.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}> ${format})
endfunction()
