# `make run` builds the reader and what its package needs, and no test program or benchmark: the
# build step of its recipe, as make prints it, names targets whose inputs (ninja's own list) hold the
# program, the package, both hook libraries and the package installer, and nothing of tests/ or
# bench/. Without a display it says so before it installs, configures or builds anything.
# Run as: cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DNINJA=... -P MakeRunTest.cmake
find_program(MAKE_PROGRAM NAMES make gmake REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=NUVRA_HEADLESS
          ${MAKE_PROGRAM} -n -s -C ${SOURCE_DIR} run BUILD=${BINARY_DIR} JOBS=1
  OUTPUT_VARIABLE plan ERROR_VARIABLE problems RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make -n run failed (${rc}): ${problems}")
endif()

string(REPLACE "\n" ";" lines "${plan}")
set(steps 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^cmake --build ")
    continue()
  endif()
  math(EXPR steps "${steps} + 1")
  # The targets the step names; a step without --target builds everything.
  set(targets all)
  if(line MATCHES "--target +(.*)$")
    separate_arguments(targets UNIX_COMMAND "${CMAKE_MATCH_1}")
  endif()
  execute_process(COMMAND ${NINJA} -C ${BINARY_DIR} -t inputs ${targets}
                  OUTPUT_VARIABLE inputs ERROR_VARIABLE problems RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ninja cannot list the inputs of '${targets}': ${problems}")
  endif()
  string(REPLACE "\n" ";" inputs "${inputs}")
  set(tests_and_benchmarks ${inputs})
  list(FILTER tests_and_benchmarks INCLUDE REGEX "^(tests|bench)/")
  if(tests_and_benchmarks)
    list(LENGTH tests_and_benchmarks n)
    list(SUBLIST tests_and_benchmarks 0 5 some)
    message(FATAL_ERROR "'${line}' builds ${n} files of the tests and benchmarks, such as: ${some}")
  endif()
  foreach(needed ui/veltrano package/AppIcon.png resources/templates/nz_item_page_files
                 hooks/CMakeFiles/pristel.dir/ hooks/CMakeFiles/cordail.dir/
                 tools/CMakeFiles/PackageInstaller.dir/)
    set(found ${inputs})
    list(FILTER found INCLUDE REGEX "^${needed}")
    if(NOT found)
      message(FATAL_ERROR "'${line}' does not build ${needed}")
    endif()
  endforeach()
endforeach()
if(NOT steps EQUAL 1)
  message(FATAL_ERROR "make run has ${steps} build steps, not one:\n${plan}")
endif()

# Without a display: the answer comes first, and no build folder is made. The generator that does not
# exist keeps this cheap whatever the recipe does: a configure step would end at once, after making
# the folder.
set(fresh ${BINARY_DIR}/MakeRunWithoutDisplay)
file(REMOVE_RECURSE ${fresh})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=NUVRA_HEADLESS
          ${MAKE_PROGRAM} -s -C ${SOURCE_DIR} run BUILD=${fresh} JOBS=1 "CMAKE_GEN=-G Bogus"
  OUTPUT_VARIABLE said ERROR_VARIABLE complaint RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "make run without a display ended with 0:\n${said}${complaint}")
endif()
if(NOT complaint MATCHES "needs a display" OR NOT complaint MATCHES "xvfb-run -a make run")
  message(FATAL_ERROR "make run without a display did not say how to run it:\n${said}${complaint}")
endif()
if(EXISTS ${fresh})
  file(REMOVE_RECURSE ${fresh})
  message(FATAL_ERROR "make run without a display configured a build before it said so:\n${complaint}")
endif()
