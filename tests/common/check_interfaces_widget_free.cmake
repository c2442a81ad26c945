# The headers of common/ (the plug-in interfaces among them) name no item widget: across
# the plug-in boundary an entry is its path, and only the host builds tree items.
# cmake -DHEADERS_DIR=<common> -P check_interfaces_widget_free.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB headers "${HEADERS_DIR}/*.h")
if(NOT "${HEADERS_DIR}/plugininterfaces.h" IN_LIST headers)
  message(FATAL_ERROR "no plugininterfaces.h in ${HEADERS_DIR}")
endif()
set(offenders)
foreach(header IN LISTS headers)
  file(STRINGS "${header}" hits REGEX "QTreeWidget|QTreeView|QStandardItem|QListWidgetItem")
  if(hits)
    list(APPEND offenders "${header}: ${hits}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "item widgets in common headers:\n${text}")
endif()
