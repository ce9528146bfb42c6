# The service is built as one library per folder, and its folders depend on each
# other one way only. Linking enforces that for code; brenvik_check_layer enforces it
# for headers, which would otherwise reach anywhere through the project's include
# root: a folder's sources may include headers of its own folder and of the folders
# it names, and including any other folder's header fails the build.

# brenvik_check_layer(TARGET FOLDER [USES folder...])
# FOLDER and USES are paths under service/, such as "http" or "store/sqlite".
function(brenvik_check_layer target folder)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/service/${folder}/*.h ${PROJECT_SOURCE_DIR}/service/${folder}/*.cpp)
  string(REPLACE "/" "_" stampName "${folder}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_${stampName}.checked)
  list(JOIN ARG_USES "," uses)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} "-DUSES=${uses}" "-DSOURCES=${sources}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check-layer.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/check-layer.cmake
    COMMENT "Checking that service/${folder} includes only the folders it builds on"
    VERBATIM)
  add_custom_target(${target}_layer DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layer)
endfunction()

# brenvik_service_library(SOURCES src... [USES folder...] [PRIVATE lib...])
# The library of the service folder this CMakeLists.txt is in, named after the folder
# (service/store/sqlite: brenvik_service_store_sqlite). USES names the service folders
# it builds on, which it links and whose headers it may include; PRIVATE the outside
# libraries only its own sources see.
function(brenvik_service_library)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;PRIVATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/service ${CMAKE_CURRENT_SOURCE_DIR})
  brenvik_service_target(${folder} target)
  set(usedTargets "")
  foreach(used IN LISTS ARG_USES)
    brenvik_service_target(${used} usedTarget)
    list(APPEND usedTargets ${usedTarget})
  endforeach()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${usedTargets} brenvik_common Threads::Threads
                        PRIVATE ${ARG_PRIVATE})
  brenvik_check_layer(${target} ${folder} USES ${ARG_USES})
endfunction()

function(brenvik_service_target folder outVar)
  string(REPLACE "/" "_" name "${folder}")
  set(${outVar} brenvik_service_${name} PARENT_SCOPE)
endfunction()
