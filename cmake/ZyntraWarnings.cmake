# Project-wide warning set for our own targets (not for llama.cpp or Qt headers).
add_library(zyntra_warnings INTERFACE)
target_compile_options(zyntra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align -Wformat=2)
if(ZYNTRA_WERROR)
  target_compile_options(zyntra_warnings INTERFACE -Werror)
endif()
