# Model downloads. The downloader and the digest worker are widget-free and form their own
# small library inside the core, so they build and test on their own; the page controller
# and the manual download dialog belong to the shell.
add_library(zyntra_download STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qdownloader.h
  ${CMAKE_CURRENT_LIST_DIR}/qdownloader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hashthread.h
  ${CMAKE_CURRENT_LIST_DIR}/hashthread.cpp)
set_target_properties(zyntra_download PROPERTIES AUTOMOC ON)
target_include_directories(zyntra_download PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(zyntra_download PUBLIC ZYNTRA_LOG_SOURCE_POSITION)
target_link_libraries(zyntra_download PUBLIC Qt6::Core Qt6::Network PRIVATE OpenSSL::Crypto zyntra_warnings)
target_link_libraries(zyntra_core PUBLIC zyntra_download)

target_sources(zyntra_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/downloadhandler.h
  ${CMAKE_CURRENT_LIST_DIR}/downloadhandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manualdownloaddialog.h
  ${CMAKE_CURRENT_LIST_DIR}/manualdownloaddialog.cpp)
