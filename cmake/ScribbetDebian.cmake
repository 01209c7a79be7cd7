# Debian packages through CPack (scripts/package.sh): scribbet (the pad, its
# menu entry and icons), scribbet-gif (the tool and its manual page) and
# libscribbet-dev (headers, static libraries, package files), one install
# component each.
include(GNUInstallDirs)

set(SCRIBBET_DEB_NAMES pad scribbet tool scribbet-gif dev libscribbet-dev)
set(SCRIBBET_DOC_BUILD ${CMAKE_BINARY_DIR}/package/doc)
file(MAKE_DIRECTORY ${SCRIBBET_DOC_BUILD})
execute_process(COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${CMAKE_SOURCE_DIR}/packaging/changelog
                        ${SCRIBBET_DOC_BUILD}/changelog.Debian.gz)
# Each package carries its copyright and changelog in /usr/share/doc/NAME.
list(LENGTH SCRIBBET_DEB_NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET SCRIBBET_DEB_NAMES ${i} component)
  list(GET SCRIBBET_DEB_NAMES ${j} package)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${SCRIBBET_DOC_BUILD}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scribbet)
set(CPACK_PACKAGE_VENDOR "The Scribbet developers")
set(CPACK_PACKAGE_CONTACT "Scribbet developers <scribbet@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${SCRIBBET_MAKER_URL})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL pad tool dev)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PAD_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libpng-dev, libjpeg62-turbo-dev | libjpeg-dev")
set(CPACK_COMPONENT_PAD_DESCRIPTION "drawing pad that saves its board as GIF
Scribbet is a small drawing pad: pencil, line, ellipse and rectangle
tools, nine widths, colours, undo and redo. It opens BMP, JPEG, GIF and
PNG pictures and saves the board, or an animation of its history, as a
GIF file.")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "GIF inspection, conversion and optimisation tool
scribbet-gif prints a GIF's structure (also as JSON), checks and extracts
its frames, makes GIFs from PNG, BMP, JPEG and GIF pictures, and rewrites
animations as the smallest file that shows the same pictures.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "GIF library of Scribbet - development files
The Scribbet GIF library: a block model of GIF87a/89a that reads and
writes itself, LZW codecs, colour reduction, frame rendering and
composition, and an optimiser. This package holds the headers, the
static libraries and the CMake and pkg-config files.")
include(CPack)
