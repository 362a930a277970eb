# Copies the public headers into INCLUDE_DIR/softglaze/ as programs include
# them: gfx/modes.h becomes INCLUDE_DIR/softglaze/gfx/modes.h, included as
# <softglaze/gfx/modes.h>, and each quoted include of another header of the
# library ("runtime/console.h") becomes "softglaze/runtime/console.h". A
# public header that includes a header outside the public list stops the
# build: installed, it would not compile.
#   cmake -DSOURCE=<repository> -DINCLUDE_DIR=<dir> -DHEADERS=<a,b,...> -P stage_headers.cmake

cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" headers "${HEADERS}")

foreach(header IN LISTS headers)
  file(STRINGS "${SOURCE}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    if(NOT CMAKE_MATCH_1 IN_LIST headers)
      message(FATAL_ERROR "stage_headers: the public header ${header} includes ${CMAKE_MATCH_1}, "
                          "which is not public: make that header public too, or keep it out of ${header}")
    endif()
  endforeach()
  file(READ "${SOURCE}/${header}" text)
  string(REGEX REPLACE "(#[ \t]*include[ \t]*\")" "\\1softglaze/" text "${text}")
  file(WRITE "${INCLUDE_DIR}/softglaze/${header}" "${text}")
endforeach()
