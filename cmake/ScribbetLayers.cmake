# Library layers. Each layer is one static library that lists its sources and
# links only the layers below it. Its headers are reachable only through an
# include root of its own (a link to its source folder under the build tree),
# so a layer sees its own headers and those of the layers it links, and an
# include of a higher layer fails to compile.

# Warnings of the project's own targets.
function(scribbet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter)
  if(SCRIBBET_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# scribbet_layer(NAME DIR <folder> SOURCES <files...> LINKS <targets...>)
function(scribbet_layer name)
  cmake_parse_arguments(L "" "DIR" "SOURCES;LINKS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  get_filename_component(parent ${root}/${L_DIR} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${L_DIR})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${L_DIR} ${root}/${L_DIR} SYMBOLIC)
  endif()
  list(TRANSFORM L_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/${L_DIR}/)
  # Static by default; BUILD_SHARED_LIBS=ON makes each layer a shared library
  # (cmake/ScribbetPackage.cmake gives it its SONAME).
  add_library(${name} ${L_SOURCES})
  # Installed, the layers' headers keep their paths below include/scribbet.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:include/scribbet>)
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  target_compile_features(${name} PUBLIC cxx_std_20)
  scribbet_warnings(${name})
endfunction()

# Gives a program or test target its own folder as an include root
# ("cli/commands.h", "tests/gif/format/test_codec_support.h") without opening
# the whole source tree to it.
function(scribbet_source_root target dir)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endif()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
