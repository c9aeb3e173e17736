# The platform and model tables of shared/catalog/, read once at configure time.
# ZYNTRA_PLATFORM_ROWS: one "code|name|device|folder|llama|probe|probe_arg|package" per
# platform, in the table's order; ZYNTRA_MODEL_ROWS: one "code|file" per model. The C++
# rows are generated from the same files, so the runner, the desktop and the scripts
# agree on every code.
set(ZYNTRA_CATALOG_DIR "${CMAKE_SOURCE_DIR}/shared/catalog")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${ZYNTRA_CATALOG_DIR}/platforms.tsv" "${ZYNTRA_CATALOG_DIR}/models.tsv")

function(zyntra_read_table file columns out)
  file(STRINGS "${file}" _lines REGEX "^[ \t]*[^# \t]")
  set(_rows "")
  foreach(line ${_lines})
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" "|" row "${line}")
    string(REPLACE "|" ";" _fields "${row}")
    list(LENGTH _fields n)
    if(NOT n EQUAL columns)
      message(FATAL_ERROR "${file}: a row of ${columns} columns expected: ${line}")
    endif()
    list(APPEND _rows "${row}")
  endforeach()
  set(${out} "${_rows}" PARENT_SCOPE)
endfunction()

zyntra_read_table("${ZYNTRA_CATALOG_DIR}/platforms.tsv" 8 ZYNTRA_PLATFORM_ROWS)
zyntra_read_table("${ZYNTRA_CATALOG_DIR}/models.tsv" 2 ZYNTRA_MODEL_ROWS)

# Splits a platform row into <prefix>_CODE, _NAME, _DEVICE, _FOLDER, _LLAMA, _PROBE,
# _PROBE_ARG and _PACKAGE; "-" reads as empty.
macro(zyntra_platform_fields row prefix)
  string(REPLACE "|" ";" _zpf "${row}")
  set(_zpf_i 0)
  foreach(_zpf_name CODE NAME DEVICE FOLDER LLAMA PROBE PROBE_ARG PACKAGE)
    list(GET _zpf ${_zpf_i} ${prefix}_${_zpf_name})
    if("${${prefix}_${_zpf_name}}" STREQUAL "-")
      set(${prefix}_${_zpf_name} "")
    endif()
    math(EXPR _zpf_i "${_zpf_i} + 1")
  endforeach()
endmacro()

set(_codes "")
set(_platform_lines "")
foreach(row ${ZYNTRA_PLATFORM_ROWS})
  zyntra_platform_fields("${row}" _p)
  if(NOT _p_CODE MATCHES "^[0-9]+$" OR _p_CODE IN_LIST _codes)
    message(FATAL_ERROR "platforms.tsv: the code ${_p_CODE} is not a new whole number")
  endif()
  list(APPEND _codes ${_p_CODE})
  if(_p_DEVICE STREQUAL "GPU")
    set(_gpu true)
  elseif(_p_DEVICE STREQUAL "CPU")
    set(_gpu false)
  else()
    message(FATAL_ERROR "platforms.tsv: device ${_p_DEVICE} is neither GPU nor CPU")
  endif()
  string(APPEND _platform_lines
         "    {${_p_CODE}, \"${_p_NAME}\", ${_gpu}, \"${_p_FOLDER}\", \"${_p_PROBE}\", \"${_p_PROBE_ARG}\"},\n")
endforeach()
set(_model_lines "")
foreach(row ${ZYNTRA_MODEL_ROWS})
  string(REPLACE "|" ";" _m "${row}")
  list(GET _m 0 _code)
  list(GET _m 1 _file)
  string(APPEND _model_lines "    {${_code}, \"${_file}\"},\n")
endforeach()
set(ZYNTRA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${ZYNTRA_GENERATED_DIR}/catalog/catalogrows.inc"
     CONTENT "// Generated from shared/catalog/*.tsv by cmake/ZyntraCatalog.cmake; edit the tables.\nconst PlatformRow kPlatformRows[] = {\n${_platform_lines}};\nconst ModelRow kModelRows[] = {\n${_model_lines}};\n"
     @ONLY)
