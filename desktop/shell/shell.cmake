# Main window, pages, their controllers, the common dialog frame and the exit dialog.
target_sources(zyntra_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogframe.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogframe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exitconfirmdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/exitconfirmdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lostfocushidepushbutton.h
  ${CMAKE_CURRENT_LIST_DIR}/lostfocushidepushbutton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scorewidget.h
  ${CMAKE_CURRENT_LIST_DIR}/scorewidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowui.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindowui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downloadbridge.h
  ${CMAKE_CURRENT_LIST_DIR}/downloadbridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/benchhandler.h
  ${CMAKE_CURRENT_LIST_DIR}/benchhandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/homehandler.h
  ${CMAKE_CURRENT_LIST_DIR}/homehandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resulthandler.h
  ${CMAKE_CURRENT_LIST_DIR}/resulthandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qsingleapplication.h
  ${CMAKE_CURRENT_LIST_DIR}/qsingleapplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startupoptions.h
  ${CMAKE_CURRENT_LIST_DIR}/startupoptions.cpp)
