# Orchestration core: catalogue, environment, hardware check, bench thread, receiver, scoring.
target_sources(zyntra_core PRIVATE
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
  ${CMAKE_CURRENT_LIST_DIR}/benchsession.h)
target_include_directories(zyntra_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
