# quorvane_module(<name> [DEPS <libraries...>])
# The static library of one folder of the program: every .cpp in the calling folder.
# A folder's includes point one way, so each library links only the folders below it.
# Every library sees the whole source tree, so an upward include of inline code still
# compiles and links; the include_direction test (cmake/check_includes.cmake) is what
# refuses it. A folder without sources yet is an interface library carrying its
# dependencies. Tests in "tests/" link the library.
function(quorvane_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
  endif()
  quorvane_add_tests("${CMAKE_CURRENT_SOURCE_DIR}/tests" ${name})
endfunction()
