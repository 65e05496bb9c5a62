# Cross builds: the build-time tools (factory bank compiler, artwork) must run
# on the build machine, so they come from a native build of this same tree.
# TESSARINE_HOST_TOOLS_DIR names that build; when it is empty, one is
# configured in host-tools/ of this build directory. Its resource list is read
# at configure time into the global properties TESSARINE_RESOURCES and
# TESSARINE_RESOURCE_TARGETS, and the target tessarine_host_resources brings
# its resource files up to date before anything that uses them is built.
set(TESSARINE_HOST_TOOLS_DIR "" CACHE PATH
  "native build of this source tree whose tools make the resources (made in host-tools/ when empty)")
if(TESSARINE_HOST_TOOLS_DIR)
  get_filename_component(_host_dir "${TESSARINE_HOST_TOOLS_DIR}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
else()
  set(_host_dir "${CMAKE_BINARY_DIR}/host-tools")
endif()
set(_host_list "${_host_dir}/resources/ResourceList.cmake")

if(NOT EXISTS "${_host_list}")
  message(STATUS "Configuring the native tools build in ${_host_dir}")
  set(_host_args -S "${CMAKE_SOURCE_DIR}" -B "${_host_dir}")
  if(NOT EXISTS "${_host_dir}/CMakeCache.txt")
    list(APPEND _host_args -G "${CMAKE_GENERATOR}" -DCMAKE_BUILD_TYPE=Release -DTESSARINE_TESTS=OFF)
  endif()
  # The native compilers, whatever this cross build was given.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE --unset=CC --unset=CXX
      ${CMAKE_COMMAND} ${_host_args}
    RESULT_VARIABLE _host_result)
  if(NOT _host_result EQUAL 0 OR NOT EXISTS "${_host_list}")
    message(FATAL_ERROR "The native tools build in ${_host_dir} could not be configured")
  endif()
endif()

include("${_host_list}")
get_filename_component(_host_source "${TESSARINE_HOST_SOURCE_DIR}" REALPATH)
get_filename_component(_own_source "${CMAKE_SOURCE_DIR}" REALPATH)
if(NOT _host_source STREQUAL _own_source)
  message(FATAL_ERROR "${_host_dir} is a build of ${TESSARINE_HOST_SOURCE_DIR}, not of ${CMAKE_SOURCE_DIR}")
endif()
# A change of the native build's resource list configures this build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_host_list}")

set_property(GLOBAL PROPERTY TESSARINE_RESOURCES "${TESSARINE_HOST_RESOURCES}")
set_property(GLOBAL PROPERTY TESSARINE_RESOURCE_TARGETS tessarine_host_resources)
set(_host_files "")
foreach(entry ${TESSARINE_HOST_RESOURCES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 2 file)
  list(APPEND _host_files "${file}")
endforeach()
if(TESSARINE_HOST_RESOURCE_TARGETS)
  include(${CMAKE_CURRENT_LIST_DIR}/SubBuild.cmake)
  tessarine_sub_build(_host_build "${_host_dir}" ${TESSARINE_HOST_RESOURCE_TARGETS})
  add_custom_target(tessarine_host_resources
    COMMAND ${_host_build}
    BYPRODUCTS ${_host_files}
    COMMENT "Making the resources with the native tools in ${_host_dir}"
    VERBATIM)
else()
  add_custom_target(tessarine_host_resources)
endif()

unset(_host_dir)
unset(_host_list)
unset(_host_args)
unset(_host_result)
unset(_host_source)
unset(_own_source)
unset(_host_files)
unset(_host_build)
