# vellio_fake_photoshops(test): fake editor executables in the folder "fake_photoshop" beside the
# test program, built whatever this build's own machine, since the tests need both:
#   x64_25, x64_24, x64_22, x64_21  x86-64 with product version 25.3, 24.3, ...
#   x64_none                       x86-64 without a version block
#   i386_24                        i386 with product version 24.3
# Only the x86-64 ones are ever started; the i386 one is only read.
function(vellio_fake_photoshops test)
  set(src ${PROJECT_SOURCE_DIR}/tests/support)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/fake_photoshop)
  set(outputs)
  foreach(fake x64_25 x64_24 x64_22 x64_21 x64_none i386_24)
    string(REPLACE "_" ";" parts ${fake})
    list(GET parts 0 machine)
    list(GET parts 1 major)
    if(machine STREQUAL "x64")
      set(triplet x86_64-w64-mingw32)
    else()
      set(triplet i686-w64-mingw32)
    endif()
    find_program(VELLIO_${triplet}_CXX ${triplet}-g++-posix REQUIRED)
    find_program(VELLIO_${triplet}_RC ${triplet}-windres REQUIRED)
    set(out ${dir}/${fake}.exe)
    set(objects)
    set(commands)
    if(NOT major STREQUAL "none")
      set(res ${dir}/${fake}.res.o)
      list(APPEND objects ${res})
      list(APPEND commands COMMAND ${VELLIO_${triplet}_RC} -DFAKE_PRODUCT_MAJOR=${major}
        -i ${src}/fake_photoshop.rc -o ${res})
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      ${commands}
      COMMAND ${VELLIO_${triplet}_CXX} -O1 -s -static ${src}/fake_photoshop.cpp ${objects} -o ${out}
      DEPENDS ${src}/fake_photoshop.cpp ${src}/fake_photoshop.rc
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${test}_fakes DEPENDS ${outputs})
  add_dependencies(${test} ${test}_fakes)
endfunction()
