# Translations through Qt Linguist. Korean is the source language of every tr() text;
# translations/<catalogue>_en.ts beside a target holds its English, kept in the
# repository. The build turns it into <catalogue>_en.qm, embedded at ":/i18n/" in the
# target's resources, where TranslatorSet finds it. "cmake --build build --target
# update_translations" runs lupdate over the sources; the CTest test
# translations_complete fails on any entry left unfinished.
find_package(Qt6 6.4 REQUIRED COMPONENTS LinguistTools)

# filehub_add_translations(<target> <catalogue> [ALSO <library>...])
# lupdate reads the sources of <target> and of the static libraries named after ALSO,
# whose texts are shown by <target>.
function(filehub_add_translations target catalogue)
  cmake_parse_arguments(ARG "" "" "ALSO" ${ARGN})
  set(sources)
  foreach(t ${target} ${ARG_ALSO})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(files ${t} SOURCES)
    foreach(f ${files})
      if(f MATCHES "\\.(cpp|h)$" AND NOT f MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${dir})
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  set(ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/${catalogue}_en.ts)
  qt_add_translations(${target}
    TS_FILES ${ts}
    SOURCES ${sources}
    RESOURCE_PREFIX /i18n
    LUPDATE_OPTIONS -source-language ko_KR -no-obsolete -locations none)
  set_property(GLOBAL APPEND PROPERTY FILEHUB_TS_FILES ${ts})
endfunction()
