# Turns a file into a C++ source that holds its bytes, so that a program
# carries the file inside itself. Run at build time:
#
#   cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DHEADER=<include path>
#         -DNAMESPACE=<namespace> -DNAME=<name> -P embed_bytes.cmake
#
# The source defines `const unsigned char NAME[]` and `const size_t
# NAME_size` in NAMESPACE; HEADER, which it includes, declares them extern.

foreach(argument INPUT OUTPUT HEADER NAMESPACE NAME)
  if(NOT DEFINED ${argument})
    message(FATAL_ERROR "embed_bytes.cmake: ${argument} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed_bytes.cmake: ${INPUT} is empty")
endif()
math(EXPR size "${digits} / 2")

# "0xAB," per byte, sixteen to a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
string(STRIP "${bytes}" bytes)

get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.part"
"// The bytes of ${input_name}, written by cmake/embed_bytes.cmake at build time.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

const unsigned char ${NAME}[] = {
    ${bytes}
};
const size_t ${NAME}_size = ${size};

}  // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
