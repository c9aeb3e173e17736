// The product version text, from the build (the project version in CMake).
#pragma once

const char *zyntra_version_text();  // for example "1.0.0"
