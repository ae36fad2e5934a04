# va_add_plugin(NAME SOURCES src... [LIBS lib...])
#   A plug-in NAME.plx: a shared module exporting plxFunction alone. The host calls
#   stay undefined and are resolved when the host loads the file (so no -z defs).
#   Every plug-in carries the string table section.
function(va_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES} ${CMAKE_SOURCE_DIR}/host/plxstrings.c)
  target_link_libraries(${name} PRIVATE hxapi ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".plx"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # -fno-plt: a host call goes through the GOT entry the loader fills at load time,
  # one indirect call instead of a call to a stub and its jump.
  target_compile_options(${name} PRIVATE -fexceptions -funwind-tables -fno-plt)
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/host/plugin.map
    # The entry may live in a static library (the block framework): pull it in.
    -Wl,--undefined=plxFunction)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/host/plugin.map)
  set_property(GLOBAL APPEND PROPERTY VA_PLUGINS ${name})
endfunction()

# va_add_block(NAME [LIBS lib...])
#   A block plug-in from the sources of blocks/NAME/, linked with the block framework;
#   the block's own source declares its interface and callbacks.
#   Tests in blocks/NAME/tests/*.cpp become the test executable NAME_tests, which may
#   run the plug-in through the loader or through the veltrane command.
function(va_add_block name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  va_add_plugin(${name} SOURCES ${sources} LIBS framework ${B_LIBS})
  # What the block is and what its parameters mean (hostsim/blocks/description.h),
  # beside the plug-in, where veltrane blocks and the model runner find it.
  set(description ${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.block.json)
  if(NOT EXISTS ${description})
    message(FATAL_ERROR "block ${name} has no description: ${description}")
  endif()
  configure_file(${description} ${VA_OUT_DIR}/${name}.block.json COPYONLY)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/tests/*.cpp)
  if(tests)
    va_add_gtest(${name}_tests SOURCES ${tests} LIBS hostsim_testkit DEPENDS ${name} veltrane)
  endif()
endfunction()
