# Local database, system information, result reporter and TLS trust settings.
add_library(sysquill STATIC ${CMAKE_CURRENT_LIST_DIR}/sysquill/sysquill_linux.cpp)
target_include_directories(sysquill PUBLIC ${CMAKE_CURRENT_LIST_DIR}/sysquill)
target_link_libraries(sysquill PRIVATE zyntra_warnings)

target_sources(zyntra_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/benchsummaryrecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/databasehandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/databaseschema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/historystore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/systeminfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collectthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tlstrust.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reporttask.h
  ${CMAKE_CURRENT_LIST_DIR}/reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resulthandoff.cpp)
target_include_directories(zyntra_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zyntra_core PUBLIC sysquill)
