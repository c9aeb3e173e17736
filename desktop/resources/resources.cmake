# Compiled-in style sheets and artwork, and the English translation in the stage tree.
# Both resource files are static-library objects: MainWindow pulls them in with
# Q_INIT_RESOURCE, so the linker cannot drop them.
set(_res_dir "${CMAKE_CURRENT_LIST_DIR}")
set(_art_dir "${CMAKE_CURRENT_BINARY_DIR}/artwork")
set(_art_cpp "${CMAKE_CURRENT_BINARY_DIR}/qrc_zyntra_artwork.cpp")

add_custom_command(
  OUTPUT "${_art_dir}/artwork.qrc"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${_art_dir}"
  COMMAND zyntra-artwork "${_art_dir}"
  DEPENDS zyntra-artwork
  COMMENT "Drawing the artwork"
  VERBATIM)
add_custom_command(
  OUTPUT "${_art_cpp}"
  COMMAND Qt6::rcc --name zyntra_artwork --output "${_art_cpp}" "${_art_dir}/artwork.qrc"
  DEPENDS "${_art_dir}/artwork.qrc"
  VERBATIM)
add_custom_target(zyntra_artwork_files DEPENDS "${_art_cpp}")
add_dependencies(zyntra_shell zyntra_artwork_files zyntra_translation)
target_sources(zyntra_shell PRIVATE "${_art_cpp}" "${_res_dir}/style.qrc")

# benchmark_en_US.ts is kept with `cmake --build <dir> --target zyntra_update_translation`
# (lupdate over the desktop sources, then the English texts of translate_en.py); the
# build turns it into stage/assets/*.qm.
set(_ts "${_res_dir}/benchmark_en_US.ts")
set(_qm "${ZYNTRA_STAGE_DIR}/assets/benchmark_en_US.qm")
add_custom_command(
  OUTPUT "${_qm}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${ZYNTRA_STAGE_DIR}/assets"
  COMMAND Qt6::lrelease -silent "${_ts}" -qm "${_qm}"
  DEPENDS "${_ts}"
  VERBATIM)
add_custom_target(zyntra_translation ALL DEPENDS "${_qm}")
add_custom_target(zyntra_update_translation
  COMMAND Qt6::lupdate -silent -locations none -no-obsolete "${_res_dir}/../shell" "${_res_dir}/../services"
          "${_res_dir}/../orchestration" "${_res_dir}/../main.cpp" -ts "${_ts}"
  COMMAND python3 "${_res_dir}/translate_en.py" "${_ts}"
  VERBATIM)
