# filehub_add_plugin(<Name> SOURCES ...) builds Plugins/lib<Name>.so in the run directory.
function(filehub_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  qt_add_plugin(${name} CLASS_NAME ${name})
  target_sources(${name} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE plugin_api commonwidgets Qt6::Widgets ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${FILEHUB_PLUGIN_DIR}
    PREFIX "lib")
  add_dependencies(filehub_run ${name})
endfunction()

# filehub_add_qtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s] [LABELS ...])
# A Qt Test executable registered with CTest, run headless from its own build directory.
function(filehub_add_qtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_FATAL_WARNINGS=0"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}")
endfunction()
