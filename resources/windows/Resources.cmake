# Windows builds: the resources of the global property TESSARINE_RESOURCES
# ("TYPE|ID|FILE") become lines "ID TYPE "FILE"" of a resource script, which
# the resource compiler turns into the library's resource section; the
# plug-in finds them with FindResourceA in its own module. The script also
# carries the library's version record. Included from the top-level list file
# (the resource language is enabled there), it defines tessarine_resources:
# an interface library that adds the script to the library linking it.
get_property(_rc_list GLOBAL PROPERTY TESSARINE_RESOURCES)
get_property(_rc_deps GLOBAL PROPERTY TESSARINE_RESOURCE_TARGETS)
set(TESSARINE_RC_ENTRIES "")
set(_rc_files "")
foreach(entry ${_rc_list})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 id)
  list(GET parts 2 file)
  if(NOT id MATCHES "^[0-9]+$" OR NOT type MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "resource entry ${entry}: want a numeric id and a plain type name")
  endif()
  list(APPEND _rc_files "${file}")
  # Resource scripts read strings with C escapes.
  string(REPLACE "\\" "\\\\" quoted "${file}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(APPEND TESSARINE_RC_ENTRIES "${id} ${type} \"${quoted}\"\n")
endforeach()

set(TESSARINE_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
set(TESSARINE_RC_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
set(TESSARINE_RC_FILE ${CMAKE_BINARY_DIR}/resources/Tessarine.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Tessarine.rc.in ${TESSARINE_RC_FILE} @ONLY)
# The compiler reads the files named in the script, which no dependency
# scanner sees.
set_source_files_properties(${TESSARINE_RC_FILE} PROPERTIES OBJECT_DEPENDS "${_rc_files}")

add_library(tessarine_resources INTERFACE)
target_sources(tessarine_resources INTERFACE ${TESSARINE_RC_FILE})
if(_rc_deps)
  add_dependencies(tessarine_resources ${_rc_deps})
endif()

unset(_rc_list)
unset(_rc_deps)
unset(_rc_files)
