# The release archive, Softglaze-<version>-win32.zip: what a user downloads,
# and all they need. `cmake --build --preset win32 --target package` writes it
# into the build folder. It holds only the program, its logo in res/, the
# user's README.txt and LICENSE.txt, at the top of the archive (Windows'
# "Extract all" already makes a folder named after the archive).
#
# These files are the install component "program", which only CPack
# installs: a plain `cmake --install` puts the library in place
# (cmake/install.cmake), not a program at the top of the prefix.

install(TARGETS softglaze RUNTIME DESTINATION . COMPONENT program EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/app/res/logo.bmp DESTINATION res COMPONENT program EXCLUDE_FROM_ALL)

# The text files with Windows line ends, for every Notepad. LICENSE.txt is the
# program's licence followed by the notice of the built-in fonts.
set(sg_package_text ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/docs/README.txt.in ${sg_package_text}/README.txt @ONLY NEWLINE_STYLE CRLF)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/gfx/text/fonts/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE sg_licence)
file(READ ${CMAKE_SOURCE_DIR}/gfx/text/fonts/LICENSE sg_font_licence)
file(CONFIGURE OUTPUT ${sg_package_text}/LICENSE.txt CONTENT "${sg_licence}\n\n${sg_font_licence}"
     @ONLY NEWLINE_STYLE CRLF)
install(FILES ${sg_package_text}/README.txt ${sg_package_text}/LICENSE.txt DESTINATION .
        COMPONENT program EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};softglaze;program;/")
set(CPACK_PACKAGE_NAME Softglaze)
set(CPACK_PACKAGE_VENDOR "the Softglaze developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Softglaze-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)  # the symbol table is of no use to a user
include(CPack)
