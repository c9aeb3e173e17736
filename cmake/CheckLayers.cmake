# cmake -DROOT=<desktop folder> [-DSHARED=<shared folder>] -P CheckLayers.cmake
# Fails when an include points up the layers or names a desktop header without its folder,
# so that the include line shows the layer it reaches:
#   shared <- orchestration <- services <- shell, services <- zyntrabench (no widgets);
#   the composition root (desktopapp.*, main.cpp) on top, included by nobody below it;
#   shared reaches no desktop layer at all.
cmake_minimum_required(VERSION 3.25)
set(_layers orchestration services shell zyntrabench)
set(_below_orchestration services shell zyntrabench)
set(_below_services shell zyntrabench)
set(_below_shell zyntrabench)
set(_below_zyntrabench shell)
set(_bad "")
set(_headers "")
foreach(l ${_layers})
  file(GLOB_RECURSE _h RELATIVE "${ROOT}/${l}" "${ROOT}/${l}/*.h")
  list(APPEND _headers ${_h})
endforeach()
file(GLOB _root_files "${ROOT}/desktopapp.h" "${ROOT}/desktopapp.cpp" "${ROOT}/main.cpp")

# Checks the include lines of the files of one place: `forbidden` names the top folders it
# must not reach; `root_allowed` says whether it may include the composition root.
function(check_includes place files forbidden root_allowed)
  foreach(f ${files})
    file(STRINGS "${f}" _incs REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(inc ${_incs})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" path "${inc}")
      string(REGEX MATCH "^[a-z]+" top "${path}")
      if(top IN_LIST forbidden AND path MATCHES "/")
        list(APPEND _bad "${f}: ${place} must not include ${path}")
      elseif(path STREQUAL "desktopapp.h" AND NOT root_allowed)
        list(APPEND _bad "${f}: ${place} must not include the composition root")
      elseif(NOT path MATCHES "/" AND path IN_LIST _headers)
        list(APPEND _bad "${f}: ${path} without its folder")
      endif()
    endforeach()
  endforeach()
  set(_bad "${_bad}" PARENT_SCOPE)
endfunction()

foreach(layer ${_layers})
  file(GLOB_RECURSE _files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  check_includes(${layer} "${_files}" "${_below_${layer}}" FALSE)
endforeach()
check_includes("the composition root" "${_root_files}" "zyntrabench" TRUE)
if(SHARED)
  file(GLOB_RECURSE _files "${SHARED}/*.h" "${SHARED}/*.cpp")
  check_includes(shared "${_files}" "${_layers}" FALSE)
endif()
if(_bad)
  list(JOIN _bad "\n" _text)
  message(FATAL_ERROR "include lines that break the layers:\n${_text}")
endif()
message(STATUS "layers hold under ${ROOT} ${SHARED}")
