# filehub_require_widget_free(<target>): <target> is an engine library, Qt Core at most.
#  - At the end of the configure step, its link closure (what it and everything it links
#    link, transitively) must hold neither Qt Widgets nor Qt Gui: else a configure error.
#  - The test <target>_widget_free reads its sources, and the project headers they
#    include, and fails on any include of a Qt Widgets or Qt Gui header.
set(FILEHUB_WIDGET_FREE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckWidgetFreeIncludes.cmake)

function(filehub_require_widget_free target)
  # Deferred arguments are read when the call runs: put the name in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _filehub_check_widget_free_links [[${target}]])")

  # The header folders of the two modules, for telling their headers by name.
  set(forbidden "")
  foreach(module Widgets Gui)
    get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      if(dir MATCHES "/Qt${module}$")
        list(APPEND forbidden ${dir})
      endif()
    endforeach()
  endforeach()
  if(NOT forbidden)
    message(FATAL_ERROR "filehub_require_widget_free: no header folder of Qt Widgets or Qt Gui found")
  endif()

  set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_widget_free_sources.txt)
  set(includes ${CMAKE_CURRENT_BINARY_DIR}/${target}_widget_free_includes.txt)
  file(GENERATE OUTPUT ${sources} CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,\n>\n")
  file(GENERATE OUTPUT ${includes}
       CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\n>\n")
  get_target_property(source_dir ${target} SOURCE_DIR)
  add_test(NAME ${target}_widget_free
           COMMAND ${CMAKE_COMMAND}
                   -DSOURCE_DIR=${source_dir}
                   -DPROJECT_DIR=${PROJECT_SOURCE_DIR}
                   -DSOURCES_FILE=${sources}
                   -DINCLUDES_FILE=${includes}
                   "-DFORBIDDEN_DIRS=${forbidden}"
                   -P ${FILEHUB_WIDGET_FREE_SCRIPT})
endfunction()

# Drops the generator expressions a link list may wrap its entries in.
function(_filehub_plain_link_items out)
  set(items "")
  foreach(item IN LISTS ARGN)
    while(item MATCHES "^\\$<(LINK_ONLY|BUILD_INTERFACE|BUILD_LOCAL_INTERFACE):(.*)>$")
      set(item "${CMAKE_MATCH_2}")
    endwhile()
    if(item AND NOT item MATCHES "^\\$<")
      list(APPEND items "${item}")
    endif()
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(_filehub_check_widget_free_links target)
  set(seen "")
  set(pending ${target})
  set(via_${target} "")
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt[0-9]*::(Widgets|Gui)$" OR item MATCHES "(^|/)(lib)?Qt[0-9]*(Widgets|Gui)([.]|$)")
      message(FATAL_ERROR "${target} must not link Qt Widgets or Qt Gui, but links ${item}"
                          " (through ${target}${via_${item}})")
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    set(links "")
    if(aliased)
      set(links ${aliased})
    else()
      get_target_property(type ${item} TYPE)
      get_target_property(imported ${item} IMPORTED)
      set(properties INTERFACE_LINK_LIBRARIES)
      if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND properties LINK_LIBRARIES)
      endif()
      foreach(property IN LISTS properties)
        get_target_property(value ${item} ${property})
        if(value)
          list(APPEND links ${value})
        endif()
      endforeach()
    endif()
    _filehub_plain_link_items(links ${links})
    foreach(link IN LISTS links)
      if(NOT DEFINED via_${link})
        set(via_${link} "${via_${item}} -> ${link}")
      endif()
      list(APPEND pending ${link})
    endforeach()
  endwhile()
endfunction()
