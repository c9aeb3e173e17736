# Orchestration core: catalogue, environment, hardware check, bench thread, receiver, scoring.
# Its own library inside the core, so that it builds and tests on its own; zyntra_core
# carries it to every user.
add_library(zyntra_orchestration STATIC)
set_target_properties(zyntra_orchestration PROPERTIES AUTOMOC ON)
target_link_libraries(zyntra_orchestration PUBLIC zyntra_shared Qt6::Core Qt6::Network PRIVATE zyntra_warnings)
target_compile_definitions(zyntra_orchestration PUBLIC ZYNTRA_LOG_SOURCE_POSITION)
target_include_directories(zyntra_orchestration PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zyntra_core PUBLIC zyntra_orchestration)
target_sources(zyntra_orchestration PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogtypes.h
  ${CMAKE_CURRENT_LIST_DIR}/plat.h
  ${CMAKE_CURRENT_LIST_DIR}/appenv.h
  ${CMAKE_CURRENT_LIST_DIR}/formatbytesize.h
  ${CMAKE_CURRENT_LIST_DIR}/questionresult.h
  ${CMAKE_CURRENT_LIST_DIR}/deviceresult.h
  ${CMAKE_CURRENT_LIST_DIR}/benchsummary.h
  ${CMAKE_CURRENT_LIST_DIR}/benchhandoff.h
  ${CMAKE_CURRENT_LIST_DIR}/checkthread.h
  ${CMAKE_CURRENT_LIST_DIR}/benchthread.h
  ${CMAKE_CURRENT_LIST_DIR}/copydataserver.h
  ${CMAKE_CURRENT_LIST_DIR}/ipcmanager.h
  ${CMAKE_CURRENT_LIST_DIR}/benchsession.h
  ${CMAKE_CURRENT_LIST_DIR}/processgroup.h
  ${CMAKE_CURRENT_LIST_DIR}/appenv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formatbytesize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processgroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checkthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/benchthread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copydataserver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipcmanager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/benchsession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/benchscoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modeladvice.cpp)
