# Source lists by glob, so that adding a file needs no edit here.
# Files named *win32* build only for Windows, files named *posix* only
# elsewhere. Files named *_mmx.cpp, *_sse2.cpp and *_avx2.cpp hold the
# kernels of one instruction set and are built for it; the program chooses
# among them at run time. 32-bit Windows keeps the stack aligned to 4 bytes
# only (threads start that way), so there the SSE2 and AVX2 files realign it
# wherever they spill vector registers.

function(sg_sources out)
  set(result)
  foreach(pattern IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND result ${found})
  endforeach()
  if(SG_WIN32)
    list(FILTER result EXCLUDE REGEX "posix[^/]*$")
  else()
    list(FILTER result EXCLUDE REGEX "win32[^/]*$")
  endif()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(sg_isa_sources)
  set(realign)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(realign -mstackrealign)
  endif()
  foreach(file IN LISTS ARGN)
    if(file MATCHES "_mmx\\.cpp$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mmmx")
    elseif(file MATCHES "_sse2\\.cpp$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-msse2;${realign}")
    elseif(file MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "-mavx2;${realign}")
    endif()
  endforeach()
endfunction()
