# nz_library(<name> [RECURSE] DEPS <libs...>)
# Builds every .cpp directly in the current folder (with RECURSE, also in its subfolders) into the
# static library <name>.
function(nz_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# nz_test(<name> <folder>): one GoogleTest program from every .cpp in tests/<folder> and its
# subfolders.
function(nz_test name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE nz_testmain ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE NZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                             NZ_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# nz_device_layer_host(<target>): the program links every object of the device layer and exports
# them, so that the hook libraries it loads call this one copy.
function(nz_device_layer_host target)
  add_dependencies(${target} nz_platform)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:nz_platform>"
                      "LINKER:--no-whole-archive")
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${target} PRIVATE NZ_HOOKS_DIR="${CMAKE_BINARY_DIR}/hooks")
endfunction()
