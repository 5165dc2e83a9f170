# halvora_module(<name> [QT <Qt components>] [DEPS <targets>])
#
# Every module is one library target named halvora_<name> built from the
# sources of its folder (main.cpp excepted). Headers are included by
# module path, e.g. #include "dicom/CDicomTag.h".
function(halvora_module name)
  cmake_parse_arguments(ARG "" "" "QT;DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER _sources EXCLUDE REGEX "/main\\.cpp$")
  set(_compiled ${_sources})
  list(FILTER _compiled INCLUDE REGEX "\\.(cpp|c)$")
  set(_target halvora_${name})
  if(_compiled)
    # The moc step reruns when a file of the folder changes, but not when a
    # file is added (its dependency list names only the files it saw): a
    # generated header that lists the folder's files is one of those it sees.
    set(_listing ${CMAKE_CURRENT_BINARY_DIR}/${_target}_files.h)
    list(JOIN _sources "\n// " _listed)
    file(CONFIGURE OUTPUT ${_listing} CONTENT "// ${_listed}\n")
    add_library(${_target} STATIC ${_sources} ${_listing})
    target_include_directories(${_target} PUBLIC ${PROJECT_SOURCE_DIR})
    set(_scope PUBLIC)
  else()
    add_library(${_target} INTERFACE)
    target_include_directories(${_target} INTERFACE ${PROJECT_SOURCE_DIR})
    set(_scope INTERFACE)
  endif()
  foreach(_qt IN LISTS ARG_QT)
    target_link_libraries(${_target} ${_scope} Qt6::${_qt})
  endforeach()
  if(ARG_DEPS)
    target_link_libraries(${_target} ${_scope} ${ARG_DEPS})
  endif()
  add_library(halvora::${name} ALIAS ${_target})
endfunction()
