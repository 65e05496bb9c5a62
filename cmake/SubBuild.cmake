# tessarine_sub_build(OUT_VAR DIR TARGET...): the command that builds the
# targets in another build tree from a custom command or target of this one.
# Under GNU make a recipe that names $(MAKE) counts as a recursive make and
# is handed the job server, so the other tree builds with this build's -j
# instead of one job at a time ("jobserver unavailable"); the sub-build reads
# the job server from the MAKEFLAGS it inherits, and CMAKE_BUILD_PARALLEL_LEVEL
# is taken out of its environment so that it does not ask for a -j of its
# own (which would leave the job server). Other generators run the plain
# command.
function(tessarine_sub_build out_var dir)
  set(command ${CMAKE_COMMAND} --build "${dir}" --target ${ARGN})
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(command ${CMAKE_COMMAND} -E env --unset=CMAKE_BUILD_PARALLEL_LEVEL "MAKE=$(MAKE)" ${command})
  endif()
  set(${out_var} ${command} PARENT_SCOPE)
endfunction()
