# The library as others build on it: public headers under include/scribbet
# (each layer's headers keep their paths, so "gif/format/gif_frame.h" still
# resolves), an umbrella and a generated version header, the layer
# libraries, CMake package files exporting Scribbet:: targets, and a
# pkg-config file. Everything here installs in the "dev" component.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SCRIBBET_LAYERS platform gif_colour gif_format gif_render gif_image gif_optimizer)

# Installed headers, chosen one by one: what a program calls, and what those
# headers include. Left out: codec internals (encoders, LZW decoder), message
# tables, and helpers private to a layer's sources (canvas rasteriser,
# ditherer kernels, bitmap conversion and BMP helpers, optimiser internals,
# the image's frame-service wiring and progress plumbing).
set(SCRIBBET_PUBLIC_HEADERS
  platform/bitmap.h platform/canvas.h platform/clipboard.h platform/exceptions.h platform/graphic.h
  platform/icon.h platform/jpeg.h platform/list.h platform/metafile.h platform/object.h platform/palette.h
  platform/picture.h platform/picture_limits.h platform/png.h platform/replace_file.h platform/stream.h platform/thread.h platform/types.h
  gif/colour/color_lookup.h gif/colour/dib.h gif/colour/dither.h gif/colour/gif_error.h gif/colour/octree.h
  gif/colour/palettes.h gif/colour/reduce.h
  gif/format/gif_color_map.h gif/format/gif_extension.h gif/format/gif_file.h gif/format/gif_frame.h
  gif/format/gif_item.h gif/format/gif_owner.h gif/format/gif_packed.h gif/format/gif_warning.h
  gif/render/frame_compose.h gif/render/frame_draw.h gif/render/frame_import.h gif/render/frame_merge.h
  gif/render/frame_render.h gif/render/paint_options.h
  gif/image/animation_export.h gif/image/gif_image.h gif/image/gif_optimize.h gif/image/gif_painter.h
  gif/image/painter_clock.h
  gif/optimizer/gif_optimizer.h)

if(NOT PROJECT_VERSION_PATCH)
  set(SCRIBBET_VERSION_PATCH 0)
else()
  set(SCRIBBET_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(SCRIBBET_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/include/scribbet/version.h.in ${SCRIBBET_GENERATED_INCLUDE}/scribbet/version.h @ONLY)
# <scribbet/version.h> for every layer and program above the platform.
target_include_directories(platform PUBLIC
  $<BUILD_INTERFACE:${SCRIBBET_GENERATED_INCLUDE}> $<INSTALL_INTERFACE:include>)

# Installed names carry the project's prefix (libscribbet_gif_image.a, not
# libgif_image.a). Shared builds get a SONAME of the major version (of
# major.minor while the major is 0, where every minor release may break).
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(SCRIBBET_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(SCRIBBET_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
foreach(layer ${SCRIBBET_LAYERS})
  # Default visibility on purpose: the API is class hierarchies whose
  # vtables, type information and exceptions (GIFException thrown in one
  # layer, caught in another or in the caller) must be the same object in
  # every library, and each layer's library calls the ones below it through
  # ordinary members. Hiding symbols would take an export mark on every
  # public class; the installed headers already are the line between public
  # and private.
  set_target_properties(${layer} PROPERTIES
    OUTPUT_NAME scribbet_${layer}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${SCRIBBET_SOVERSION}
    CXX_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF)
endforeach()

# Scribbet::scribbet: every layer and the umbrella header.
add_library(scribbet_all INTERFACE)
set_target_properties(scribbet_all PROPERTIES EXPORT_NAME scribbet)
target_link_libraries(scribbet_all INTERFACE ${SCRIBBET_LAYERS})
target_include_directories(scribbet_all INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:include>)

install(TARGETS ${SCRIBBET_LAYERS} scribbet_all EXPORT ScribbetTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
foreach(header ${SCRIBBET_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION include/scribbet/${dir} COMPONENT dev)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/include/scribbet/scribbet.h ${SCRIBBET_GENERATED_INCLUDE}/scribbet/version.h
  DESTINATION include/scribbet COMPONENT dev)

set(SCRIBBET_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Scribbet)
install(EXPORT ScribbetTargets NAMESPACE Scribbet:: DESTINATION ${SCRIBBET_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ScribbetConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/ScribbetConfig.cmake INSTALL_DESTINATION ${SCRIBBET_CMAKE_DIR})
# 0.x releases break at each minor version, so only the same minor matches.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/ScribbetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/ScribbetConfig.cmake ${CMAKE_BINARY_DIR}/package/ScribbetConfigVersion.cmake
  DESTINATION ${SCRIBBET_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so the tree can
# be installed anywhere (cmake --install --prefix, a package's staging root).
file(RELATIVE_PATH SCRIBBET_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" SCRIBBET_PC_TO_PREFIX "${SCRIBBET_PC_TO_PREFIX}")
set(SCRIBBET_PC_LIBS)
foreach(layer gif_optimizer gif_image gif_render gif_format gif_colour platform)
  string(APPEND SCRIBBET_PC_LIBS " -lscribbet_${layer}")
endforeach()
set(SCRIBBET_PC_PRIVATE "-lpng -lz -lm -ljpeg -pthread")
if(NOT BUILD_SHARED_LIBS)
  # Only static libraries are installed: a plain `pkg-config --libs` must link
  # their dependencies too, as there is no shared library to carry them.
  string(APPEND SCRIBBET_PC_LIBS " ${SCRIBBET_PC_PRIVATE}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/scribbet.pc.in ${CMAKE_BINARY_DIR}/package/scribbet.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/scribbet.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
