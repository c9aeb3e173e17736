# cmake "-DPATHS=<folder or glob>;..." -P CheckStatics.cmake
# Fails when a source of PATHS (folders are searched whole) keeps state in a function-local
# static ("static Foo &foo() { static Foo f; return f; }"), a mutable static member or
# Q_GLOBAL_STATIC: such an instance is reached from anywhere instead of being handed in
# through a constructor, and tests cannot build their own. Constant tables ("static const",
# "static constexpr") are fine.
cmake_minimum_required(VERSION 3.25)
set(_files "")
foreach(p ${PATHS})
  if(IS_DIRECTORY "${p}")
    file(GLOB_RECURSE _found "${p}/*.h" "${p}/*.cpp")
  else()
    file(GLOB _found "${p}")
  endif()
  if(NOT _found)
    message(FATAL_ERROR "no sources at ${p}")
  endif()
  list(APPEND _files ${_found})
endforeach()
set(_bad "")
foreach(f ${_files})
  file(STRINGS "${f}" _lines REGEX "(^[ \t]+static[ \t]|Q_GLOBAL_STATIC)")
  foreach(line ${_lines})
    string(STRIP "${line}" text)
    if(text MATCHES "^static[ \t]+(const|constexpr)[ \t]")
      continue()
    endif()
    if(text MATCHES "Q_GLOBAL_STATIC")
      list(APPEND _bad "${f}: ${text}")
    elseif(f MATCHES "\\.cpp$")
      # Indented in a source file: a local static, whatever its type.
      list(APPEND _bad "${f}: ${text}")
    elseif(NOT text MATCHES "^static[ \t]+[^(]*\\(" AND NOT text MATCHES "^static[ \t]+inline[ \t]+const")
      # In a header: a static member that is no function and no constant.
      list(APPEND _bad "${f}: ${text}")
    endif()
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n" _text)
  message(FATAL_ERROR "state kept in static instances:\n${_text}")
endif()
list(LENGTH _files _n)
message(STATUS "no static instance in ${_n} files")
