# zyntra_stage(TARGET SUBDIR): the target's binary lands in build/stage/SUBDIR.
function(zyntra_stage target subdir)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${ZYNTRA_STAGE_DIR}/${subdir}"
    LIBRARY_OUTPUT_DIRECTORY "${ZYNTRA_STAGE_DIR}/${subdir}")
endfunction()

# zyntra_tool(TARGET): developer and operator tools land in build/tools.
function(zyntra_tool target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ZYNTRA_TOOLS_DIR}")
endfunction()
