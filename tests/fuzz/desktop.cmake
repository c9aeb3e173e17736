# Harnesses of the desktop programs' parsers (Qt Core and Network; no widgets).
zyntra_fuzz_target(probeoutput fuzz_probeoutput.cpp zyntra_orchestration)
zyntra_fuzz_target(config fuzz_config.cpp zyntra_orchestration)
zyntra_fuzz_target(benchsummary fuzz_benchsummary.cpp zyntra_services)
zyntra_fuzz_target(updatemanifest fuzz_updatemanifest.cpp zyntra_services)
zyntra_fuzz_target(reportreply fuzz_reportreply.cpp zyntra_services nlohmann_json::nlohmann_json)
zyntra_fuzz_target(contentrange fuzz_contentrange.cpp zyntra_services)
