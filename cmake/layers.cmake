# SPDX-License-Identifier: MIT
# A folder of the program's source as a library of its own, which sees the
# headers of its own folder and of the libraries it names in USES, and no
# others: an include from a folder that it may not use fails to build.
#
#     mirvale_layer(TARGET FOLDER SOURCES file... [USES library...] [OBJECTS])
#
# Headers are included by their path from the source root
# ("driver/session/walk.h").  The source root itself is on no library's
# include path: each library gets a tree of its own in the build folder that
# holds one link, FOLDER, to its folder, and hands that tree on to the
# libraries that link it.
#
# OBJECTS makes an object library, whose files go into every program that
# links it wherever it stands on the link line: the two ports, which define
# what the libraries of link/ and above call on.
function(mirvale_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "OBJECTS" "" "SOURCES;USES")
  if(layer_OBJECTS)
    add_library(${target} OBJECT ${layer_SOURCES})
  else()
    add_library(${target} STATIC ${layer_SOURCES})
  endif()
  set(tree ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${tree}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${tree}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${tree})
  target_link_libraries(${target} PUBLIC ${layer_USES})
endfunction()
