# cmake -DSOURCE_DIR=<dir> -DRULES=<file> -P check_includes.cmake
# Checks that the program's includes point one way. Each line of RULES reads
#   <folder> <folder it may include> <folder it may include> ...
# (folders relative to SOURCE_DIR, the folder itself first): every header and source
# under <folder>, tests aside, may include the program's headers of these folders only.
# Prints each include that points elsewhere and fails when there is one.
file(STRINGS "${RULES}" rules)
set(violations 0)
foreach(rule IN LISTS rules)
  string(REPLACE " " ";" allowed "${rule}")
  list(GET allowed 0 folder)
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(FILTER files EXCLUDE REGEX "/tests/")
  foreach(rel IN LISTS files)
    set(f "${SOURCE_DIR}/${rel}")
    file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"(app/[a-z_]+|core)/")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "\"((app/[a-z_]+|core)/[^\"]*)\"" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      list(FIND allowed "${CMAKE_MATCH_2}" at)
      if(at EQUAL -1)
        list(JOIN allowed ", " allowed_text)
        message("${rel} includes ${header}: ${folder} may include ${allowed_text} only")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) pointing the wrong way")
endif()
