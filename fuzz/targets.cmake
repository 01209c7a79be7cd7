# The fuzz targets and what each links, shared by the fuzz build (the
# libFuzzer executables) and the tests (the same entry points replaying the
# saved corpora in every build).
set(SCRIBBET_FUZZ_TARGETS
  fuzz_gif_read fuzz_gif_roundtrip fuzz_bmp_read fuzz_png_read fuzz_jpeg_read fuzz_icon_read
  fuzz_metafile_read fuzz_clipboard fuzz_picture_load fuzz_pipeline fuzz_board_open fuzz_shrink_lzw
  fuzz_reduce fuzz_gif_peer_read fuzz_gif_draw fuzz_cli_info fuzz_cli_optimize fuzz_cli_frames
  fuzz_cli_encode fuzz_board_draw)

# giflib, where installed, reads back what the writing targets write, and
# reads beside ours in fuzz_gif_peer_read.
find_library(SCRIBBET_FUZZ_GIFLIB gif)

# Adds the target's entry point (and, for the encode path, the command's own
# input sources) to an executable already made.
function(scribbet_fuzz_entry exe target)
  set(dir ${CMAKE_SOURCE_DIR}/fuzz)
  target_sources(${exe} PRIVATE ${dir}/${target}.cpp)
  target_link_libraries(${exe} PRIVATE gif_image)
  if(SCRIBBET_FUZZ_GIFLIB AND (target STREQUAL "fuzz_pipeline" OR target STREQUAL "fuzz_shrink_lzw" OR
                               target STREQUAL "fuzz_gif_roundtrip" OR target STREQUAL "fuzz_gif_peer_read" OR
                               target STREQUAL "fuzz_board_open" OR target STREQUAL "fuzz_gif_read" OR
                               target STREQUAL "fuzz_cli_encode"))
    target_link_libraries(${exe} PRIVATE ${SCRIBBET_FUZZ_GIFLIB})
    target_compile_definitions(${exe} PRIVATE SCRIBBET_HAVE_GIFLIB=1)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
  if(target STREQUAL "fuzz_pipeline" OR target STREQUAL "fuzz_shrink_lzw")
    target_link_libraries(${exe} PRIVATE gif_optimizer)
    # The pipeline checks composition against the tests' whole-screen reference.
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  elseif(target STREQUAL "fuzz_board_open" OR target STREQUAL "fuzz_board_draw")
    # The board logic with the tests' stand-in for the window.
    target_link_libraries(${exe} PRIVATE scribbet_board)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/board)
  elseif(target STREQUAL "fuzz_cli_info")
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cli/info.cpp ${CMAKE_SOURCE_DIR}/cli/check.cpp
                                  ${CMAKE_SOURCE_DIR}/cli/input.cpp)
    target_link_libraries(${exe} PRIVATE gif_optimizer)
    scribbet_source_root(${exe} cli)
  elseif(target STREQUAL "fuzz_cli_optimize")
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cli/optimize.cpp ${CMAKE_SOURCE_DIR}/cli/input.cpp
                                  ${CMAKE_SOURCE_DIR}/cli/output_file.cpp ${CMAKE_SOURCE_DIR}/cli/progress_line.cpp)
    target_link_libraries(${exe} PRIVATE gif_optimizer)
    scribbet_source_root(${exe} cli)
  elseif(target STREQUAL "fuzz_cli_frames")
    find_package(PNG REQUIRED)
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cli/frames.cpp ${CMAKE_SOURCE_DIR}/cli/png_writer.cpp
                                  ${CMAKE_SOURCE_DIR}/cli/input.cpp)
    target_link_libraries(${exe} PRIVATE gif_optimizer PNG::PNG)
    scribbet_source_root(${exe} cli)
  elseif(target STREQUAL "fuzz_cli_encode")
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cli/encode.cpp ${CMAKE_SOURCE_DIR}/cli/optimize.cpp
                                  ${CMAKE_SOURCE_DIR}/cli/image_input.cpp ${CMAKE_SOURCE_DIR}/cli/input.cpp
                                  ${CMAKE_SOURCE_DIR}/cli/output_file.cpp ${CMAKE_SOURCE_DIR}/cli/progress_line.cpp)
    target_link_libraries(${exe} PRIVATE gif_optimizer)
    scribbet_source_root(${exe} cli)
  elseif(target STREQUAL "fuzz_picture_load")
    target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/cli/image_input.cpp ${CMAKE_SOURCE_DIR}/cli/input.cpp)
    target_link_libraries(${exe} PRIVATE gif_optimizer)
    scribbet_source_root(${exe} cli)
  endif()
endfunction()
