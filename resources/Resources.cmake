# Resource files -> C++: nz_compile_resources(<output.cpp> [TRANSLATION] FILES <files...>) runs the
# resource compiler over the files (dialogs, menus, string tables, images; README.md describes them).
# Names in them come from the headers below; SVG images are rasterised with rsvg-convert.
find_program(NZ_RSVG_CONVERT rsvg-convert REQUIRED)

function(nz_compile_resources output)
  cmake_parse_arguments(ARG "TRANSLATION" "" "FILES" ${ARGN})
  file(GLOB control_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/controls/*.h)
  set(headers
      ${PROJECT_SOURCE_DIR}/resources/ResourceIds.h
      ${PROJECT_SOURCE_DIR}/resources/StringIds.h
      ${PROJECT_SOURCE_DIR}/platform/window/Window.h
      ${PROJECT_SOURCE_DIR}/platform/res/Menu.h
      ${PROJECT_SOURCE_DIR}/platform/text/Locale.h
      ${control_headers})
  set(args --output ${output} --rsvg ${NZ_RSVG_CONVERT})
  if(ARG_TRANSLATION)
    list(APPEND args --translation)
  endif()
  foreach(h ${headers})
    list(APPEND args --header ${h})
  endforeach()
  # Images named by the files: every SVG next to them counts as an input.
  set(images)
  foreach(f ${ARG_FILES})
    get_filename_component(dir ${f} DIRECTORY)
    file(GLOB svgs CONFIGURE_DEPENDS ${dir}/*.svg)
    list(APPEND images ${svgs})
  endforeach()
  list(REMOVE_DUPLICATES images)
  get_filename_component(name ${output} NAME_WE)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.images)
  add_custom_command(
    OUTPUT ${output}
    COMMAND nz_resource_compiler ${args} --work ${work} ${ARG_FILES}
    DEPENDS nz_resource_compiler ${ARG_FILES} ${headers} ${images}
    COMMENT "Compiling resources into ${name}.cpp"
    VERBATIM)
endfunction()

# nz_translation_library(<target> OUTPUT_NAME <file name> [OUTPUT_DIRECTORY <dir>] FILES <files...>):
# a translation library, a shared object exporting GetLangID and FillResourceModule, under the given
# file name (a device file name such as "German.dll").
function(nz_translation_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "FILES" ${ARGN})
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  nz_compile_resources(${cpp} TRANSLATION FILES ${ARG_FILES})
  add_library(${target} MODULE ${cpp})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_OUTPUT_NAME}
                                             LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
endfunction()
