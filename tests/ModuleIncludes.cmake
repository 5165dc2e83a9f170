# Every module includes only its own headers and those of the modules it
# links, directly or through them (halvora_module's DEPS). The compiler
# refuses another module's header only where it compiles the file as part of
# its module: this check also reads the headers that only modules linking more
# include (or none), and the modules a configuration leaves out (the widget
# modules of the sanitizer build).
#
#   cmake -DSOURCE_DIR=<project> -P ModuleIncludes.cmake

cmake_minimum_required(VERSION 3.20)

file(GLOB _lists ${SOURCE_DIR}/*/CMakeLists.txt)
set(_modules)
foreach(_list IN LISTS _lists)
  file(READ ${_list} _text)
  if(NOT _text MATCHES "halvora_module\\(([a-z0-9]+)([^)]*)\\)")
    continue()
  endif()
  set(_module ${CMAKE_MATCH_1})
  list(APPEND _modules ${_module})
  string(REGEX MATCHALL "halvora_[a-z0-9]+" _deps "${CMAKE_MATCH_2}")
  list(TRANSFORM _deps REPLACE "^halvora_" "")
  set(_sees_${_module} ${_module} ${_deps})
endforeach()
if(NOT _modules)
  message(FATAL_ERROR "no module found under ${SOURCE_DIR}")
endif()

# What each module sees: itself and every module it links, transitively.
list(LENGTH _modules _count)
foreach(_round RANGE ${_count})
  foreach(_module IN LISTS _modules)
    foreach(_dep IN LISTS _sees_${_module})
      list(APPEND _sees_${_module} ${_sees_${_dep}})
    endforeach()
    list(REMOVE_DUPLICATES _sees_${_module})
  endforeach()
endforeach()

set(_faults 0)
foreach(_module IN LISTS _modules)
  file(GLOB _files ${SOURCE_DIR}/${_module}/*.h ${SOURCE_DIR}/${_module}/*.cpp ${SOURCE_DIR}/${_module}/*.c)
  foreach(_file IN LISTS _files)
    file(STRINGS ${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9]+/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE ".*\"([a-z0-9]+)/.*" "\\1" _used "${_line}")
      if(_used IN_LIST _modules AND NOT _used IN_LIST _sees_${_module})
        file(RELATIVE_PATH _name ${SOURCE_DIR} ${_file})
        message(SEND_ERROR "${_name} includes a header of ${_used}, which ${_module} does not link")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) outside the declared dependencies")
endif()
