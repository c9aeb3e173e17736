# cmake -DROOT=<folder> -P CheckLogging.cmake
# Fails when a source under ROOT logs through bare qDebug/qInfo/qWarning instead of a
# logging category (qCDebug(lcX) ...), so that every area can be turned off on its own.
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE _files "${ROOT}/*.h" "${ROOT}/*.cpp")
set(_bad "")
foreach(f ${_files})
  file(STRINGS "${f}" _lines REGEX "(^|[^A-Za-z0-9_])q(Debug|Info|Warning)[ \t]*\\(")
  foreach(line ${_lines})
    string(STRIP "${line}" line)
    list(APPEND _bad "${f}: ${line}")
  endforeach()
endforeach()
if(_bad)
  list(JOIN _bad "\n" _text)
  message(FATAL_ERROR "log lines without a logging category:\n${_text}")
endif()
message(STATUS "every log line under ${ROOT} has its category")
