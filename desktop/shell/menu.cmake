# System menu with the about and contact dialogs.
target_sources(zyntra_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sysmenu.h
  ${CMAKE_CURRENT_LIST_DIR}/sysmenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aboutdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/aboutdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contactdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/contactdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogwidgets.h)
