# pelorin_library(<name> [PUBLIC libs...] [PRIVATE libs...] [EXCLUDE files...])
# Builds pelorin_<name> from every .cpp in the calling folder but the excluded
# ones. Sources are globbed so that parts of a subsystem can be added without
# touching build files.
function(pelorin_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  if(NOT srcs)
    # A subsystem whose first sources have not landed yet: headers only.
    add_library(pelorin_${name} INTERFACE)
    target_include_directories(pelorin_${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(pelorin_${name} INTERFACE ${ARG_PUBLIC})
    set_property(GLOBAL APPEND PROPERTY PELORIN_LIBRARIES pelorin_${name})
    return()
  endif()
  add_library(pelorin_${name} STATIC ${srcs})
  target_include_directories(pelorin_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(pelorin_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY PELORIN_LIBRARIES pelorin_${name})
endfunction()

# Every subsystem library, for targets (fuzzers, tools) that may use any of them.
function(pelorin_all_libraries out)
  get_property(libs GLOBAL PROPERTY PELORIN_LIBRARIES)
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
include(PelorinResources)
