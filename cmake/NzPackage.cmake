# The reader's package: build/package/ holds what the package installer installs under
# "\Program Files\Nuvra\": the program, its icon and the data files of the configuration folder.
# Other folders add their generated data files with nz_package_files().
set(NZ_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)
find_program(NZ_RSVG_CONVERT rsvg-convert REQUIRED)

add_custom_command(OUTPUT ${NZ_PACKAGE_DIR}/AppIcon.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NZ_PACKAGE_DIR}
  COMMAND ${NZ_RSVG_CONVERT} -w 64 -h 64 ${PROJECT_SOURCE_DIR}/resources/images/Logo.svg
          -o ${NZ_PACKAGE_DIR}/AppIcon.png
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/images/Logo.svg)

file(GLOB_RECURSE nz_config_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/config/*)
set(nz_config_outputs)
foreach(src ${nz_config_sources})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/resources/config ${src})
  add_custom_command(OUTPUT ${NZ_PACKAGE_DIR}/config/${rel}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${NZ_PACKAGE_DIR}/config/${rel}
    DEPENDS ${src})
  list(APPEND nz_config_outputs ${NZ_PACKAGE_DIR}/config/${rel})
endforeach()

add_custom_target(nz_package ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:veltrano> ${NZ_PACKAGE_DIR}/Veltrano.exe
  DEPENDS ${NZ_PACKAGE_DIR}/AppIcon.png ${nz_config_outputs}
  COMMENT "Package in ${NZ_PACKAGE_DIR}")
add_dependencies(nz_package veltrano) # defined later, in ui/

# nz_package_files(<target>): makes the package depend on a target that writes files into
# ${NZ_PACKAGE_DIR}.
function(nz_package_files target)
  add_dependencies(nz_package ${target})
endfunction()
