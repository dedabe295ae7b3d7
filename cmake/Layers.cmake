# SPDX-License-Identifier: Apache-2.0
# mld_layer(FOLDER USES... [PRIVATE USES...]): an object library of the folder's sources.
#
# A layer's include path holds a link to its own folder alone, so an include of a folder that it
# does not use fails to compile.
function(mld_layer folder)
  cmake_parse_arguments(arg "" "" PRIVATE ${ARGN})
  cmake_path(GET folder FILENAME name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    # A folder of headers only: CMake wants something to compile.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/empty.cpp CONTENT "")
    set(sources ${PROJECT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(${name}Layer OBJECT ${sources})
  set_target_properties(${name}Layer PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${name}Layer PRIVATE -fno-semantic-interposition)
  # A source that instantiates a table is nearly all small functions. With its usual allowance g++
  # gives up inlining half way, and leaves even a single load on the lookup path as a call.
  list(FILTER sources INCLUDE REGEX "Table\\.cpp$")
  set_property(SOURCE ${sources} PROPERTY COMPILE_OPTIONS
               $<$<CXX_COMPILER_ID:GNU>:--param=inline-unit-growth=200>)

  set(include ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${include})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${include}/${name} SYMBOLIC)
  target_include_directories(${name}Layer PUBLIC ${include})

  list(TRANSFORM arg_UNPARSED_ARGUMENTS APPEND Layer REGEX "^[^:]*$")
  target_link_libraries(${name}Layer PUBLIC ${arg_UNPARSED_ARGUMENTS} PRIVATE ${arg_PRIVATE})
  set_target_properties(${name}Layer PROPERTIES MLD_FOLDER ${PROJECT_SOURCE_DIR}/${folder}
                                                MLD_PRIVATE "${arg_PRIVATE}")
endfunction()

# mld_library(NAME LAYERS...): a shared library made of the layers.
function(mld_library name)
  add_library(${name} SHARED)
  add_library(Mld::${name} ALIAS ${name})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_features(${name} PUBLIC cxx_std_20)
  # Calls within the library are direct, not through the dynamic linker's table.
  target_link_options(${name} PRIVATE LINKER:-Bsymbolic-functions)
  foreach(layer ${ARGN})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${layer}Layer>)
    get_target_property(folder ${layer}Layer MLD_FOLDER)
    cmake_path(GET folder PARENT_PATH root)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${root}>)
    get_target_property(packages ${layer}Layer MLD_PRIVATE)
    target_link_libraries(${name} PRIVATE ${packages})
  endforeach()
endfunction()
