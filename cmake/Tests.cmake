# quorvane_add_tests(<dir> <libraries...>)
# One test program per "<module>_test.cpp" file in <dir>, registered with CTest.
function(quorvane_add_tests dir)
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  # Folders from the engine on may leave workers running when their tests end: their
  # programs take the entry that ends the process safely then.
  set(entry GTest::gtest_main)
  if(TARGET quorvane_test_main)
    set(entry quorvane_test_main)
  endif()
  foreach(src IN LISTS test_sources)
    get_filename_component(name "${src}" NAME_WE)
    get_filename_component(group "${dir}" DIRECTORY)
    get_filename_component(group "${group}" NAME)
    set(exe "${group}_${name}")
    add_executable(${exe} "${src}")
    target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest ${entry} GTest::gmock)
    target_compile_definitions(${exe} PRIVATE QUORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(TARGET quorvane_tsan_serial_loops)
      target_link_libraries(${exe} PRIVATE quorvane_tsan_serial_loops)
    endif()
    if(QUORVANE_SANITIZE)
      # Through the sanitizers' instrumentation GCC takes the standard regex's function
      # members for uninitialised; the regular build keeps the warning.
      target_compile_options(${exe} PRIVATE -Wno-maybe-uninitialized)
    endif()
    # GPU tests run on Mesa's software rasteriser with no display.
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe" TIMEOUT 600)
  endforeach()
endfunction()

# quorvane_add_benchmarks(<dir> <libraries...>): one program per "*_bench.cpp",
# each started by the shared entry quorvane_bench_main.
function(quorvane_add_benchmarks dir)
  file(GLOB bench_sources CONFIGURE_DEPENDS "${dir}/*_bench.cpp")
  foreach(src IN LISTS bench_sources)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${ARGN} quorvane_bench_main)
  endforeach()
endfunction()
