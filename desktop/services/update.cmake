# Self-update: manifest, signing and the installer's private store are widget-free;
# the dialog is part of the shell.
set(ZYNTRA_UPDATE_SIGN_TEXT "vK7q2Lp9Xr4m" CACHE STRING
    "Default of [update] sign_text: the 12-character text shared with the update server")

target_sources(zyntra_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/updatecheck.h
  ${CMAKE_CURRENT_LIST_DIR}/updatecheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updatemanifest.h
  ${CMAKE_CURRENT_LIST_DIR}/updatemanifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installerstore.h
  ${CMAKE_CURRENT_LIST_DIR}/installerstore_unix.cpp)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/updatecheck.cpp TARGET_DIRECTORY zyntra_core APPEND PROPERTY
  COMPILE_DEFINITIONS "ZYNTRA_UPDATE_SIGN_TEXT=\"${ZYNTRA_UPDATE_SIGN_TEXT}\"")

target_sources(zyntra_shell PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/updatedialog.h
  ${CMAKE_CURRENT_LIST_DIR}/updatedialog.cpp)
