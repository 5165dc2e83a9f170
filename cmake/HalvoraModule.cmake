# halvora_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>)
#
# Puts one folder of the source tree on <target>'s include path under its own
# name, and no folder beside it: the include directory is a folder of the build
# tree holding a single symbolic link, <folder> -> the source folder. Then
# #include "<folder>/X.h" finds the folder's headers while the headers of every
# other folder stay out of reach unless a linked target brings them.
function(halvora_include_root target scope folder)
  set(_root ${PROJECT_BINARY_DIR}/modinc/${folder})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${_root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# halvora_module(<name> [QT <Qt components>] [DEPS <targets>])
#
# Every module is one library target named halvora_<name> built from the
# sources of its folder (main.cpp excepted). Headers are included by
# module path, e.g. #include "dicom/CDicomTag.h". A module sees its own
# headers and those of the modules it links (DEPS, and theirs in turn) and no
# others: each module publishes only its own folder as an include root.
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
    set(_scope PUBLIC)
  else()
    add_library(${_target} INTERFACE)
    set(_scope INTERFACE)
  endif()
  halvora_include_root(${_target} ${_scope} ${name})
  foreach(_qt IN LISTS ARG_QT)
    target_link_libraries(${_target} ${_scope} Qt6::${_qt})
  endforeach()
  if(ARG_DEPS)
    target_link_libraries(${_target} ${_scope} ${ARG_DEPS})
  endif()
  add_library(halvora::${name} ALIAS ${_target})
endfunction()
