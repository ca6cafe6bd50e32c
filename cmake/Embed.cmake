# quorvane_embed(<target> NAMESPACE <ns> BASE <dir> FILES <relative paths...>)
# Turns files into a generated C++ source holding their bytes, with
# `<ns>::find(relative_path)` returning them, so the program needs no files
# beside it at run time. The generated source is added to <target>.
set(quorvane_embed_script "${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake")

function(quorvane_embed target)
  cmake_parse_arguments(E "" "NAMESPACE;BASE" "FILES" ${ARGN})
  string(REPLACE "::" "_" stem "${E_NAMESPACE}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${stem}_embedded.cpp")
  set(abs_files "")
  foreach(f IN LISTS E_FILES)
    list(APPEND abs_files "${E_BASE}/${f}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${E_FILES}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DNS=${E_NAMESPACE}" "-DBASE=${E_BASE}"
            "-DFILES=${files_arg}" -P "${quorvane_embed_script}"
    DEPENDS ${abs_files} "${quorvane_embed_script}"
    COMMENT "Embedding ${E_NAMESPACE} assets"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
