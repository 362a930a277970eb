# The graphics library for other programs. `cmake --install <build> --prefix
# <dir>` puts in place:
#   include/softglaze/...        the public headers, included as <softglaze/gfx/modes.h>
#   lib/libsg_runtime.a, lib/libsg_gfx.a
#   lib/cmake/Softglaze/         the package: find_package(Softglaze) gives the
#                                targets Softglaze::runtime and Softglaze::gfx
#   share/doc/softglaze/         the library's licence and that of its fonts
# The build's own targets Softglaze::runtime and Softglaze::gfx (for the
# examples) see the headers the same way, from the build tree.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What a program calls: the runtime (start, end, command line, errors,
# console, files, the hook table), the screen and its modes, pages, palette,
# images, pixel access, blits, image files, the text console with its fonts,
# keys and mouse, the emulated ports, and the driver record with KWGFX names
# and screen flags. Everything else (blit kernels, file format internals, the
# display converters, the window layer, the tests' seams.h) stays inside.
set(SG_PUBLIC_HEADERS
    runtime/runtime.h
    runtime/console.h
    runtime/files.h
    runtime/runtime_hooks.h
    gfx/screen.h
    gfx/modes.h
    gfx/pages.h
    gfx/palette.h
    gfx/pixel_format.h
    gfx/image.h
    gfx/pixel_access.h
    gfx/blit/blit.h
    gfx/files/image_load.h
    gfx/files/image_save.h
    gfx/files/picture_info.h
    gfx/files/picture_metadata.h
    gfx/text/builtin_data.h
    gfx/text/console_text.h
    gfx/text/text_writer.h
    gfx/text/console_edit.h
    gfx/text/keys.h
    gfx/text/vga_ports.h
    gfx/drivers/driver.h)

# ---- Public headers, staged in the build tree ---------------------------------
set(SG_PUBLIC_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
set(sg_header_sources)
set(sg_header_staged)
foreach(header IN LISTS SG_PUBLIC_HEADERS)
  list(APPEND sg_header_sources ${CMAKE_SOURCE_DIR}/${header})
  list(APPEND sg_header_staged ${SG_PUBLIC_INCLUDE_DIR}/softglaze/${header})
endforeach()
string(REPLACE ";" "," sg_header_list "${SG_PUBLIC_HEADERS}")
add_custom_command(
  OUTPUT ${sg_header_staged}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DINCLUDE_DIR=${SG_PUBLIC_INCLUDE_DIR}
          -DHEADERS=${sg_header_list} -P ${CMAKE_SOURCE_DIR}/cmake/stage_headers.cmake
  DEPENDS ${sg_header_sources} ${CMAKE_SOURCE_DIR}/cmake/stage_headers.cmake
  COMMENT "Staging the public headers as include/softglaze/"
  VERBATIM)
add_custom_target(sg_public_headers ALL DEPENDS ${sg_header_staged})

# The package's targets inside this build, with the staged headers.
foreach(part runtime gfx)
  add_library(sg_package_${part} INTERFACE)
  target_link_libraries(sg_package_${part} INTERFACE sg_${part})
  target_include_directories(sg_package_${part} INTERFACE ${SG_PUBLIC_INCLUDE_DIR})
  add_dependencies(sg_package_${part} sg_public_headers)
  add_library(Softglaze::${part} ALIAS sg_package_${part})
endforeach()

# ---- Installed package -------------------------------------------------------
set(sg_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Softglaze)
set_target_properties(sg_runtime PROPERTIES EXPORT_NAME runtime)
set_target_properties(sg_gfx PROPERTIES EXPORT_NAME gfx)
install(TARGETS sg_runtime sg_gfx EXPORT SoftglazeTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${SG_PUBLIC_INCLUDE_DIR}/softglaze DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
install(EXPORT SoftglazeTargets NAMESPACE Softglaze:: DESTINATION ${sg_package_dir} COMPONENT library)

if(SG_WIN32)
  set(SG_CODEC_PACKAGES "")
else()
  set(SG_CODEC_PACKAGES "PNG;JPEG")
endif()
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/SoftglazeConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/SoftglazeConfig.cmake
                              INSTALL_DESTINATION ${sg_package_dir})
# A program asking for 1.x takes any 1.y; the check of the pointer size keeps a
# 64-bit program from the 32-bit Windows libraries and back.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/SoftglazeConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/SoftglazeConfig.cmake
              ${CMAKE_BINARY_DIR}/package/SoftglazeConfigVersion.cmake
        DESTINATION ${sg_package_dir} COMPONENT library)

# The fonts compiled into the library come with a licence of their own.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT library)
install(FILES ${CMAKE_SOURCE_DIR}/gfx/text/fonts/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME LICENSE.fonts COMPONENT library)
