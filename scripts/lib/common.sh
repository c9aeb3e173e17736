# Shared settings of the project's scripts; sourced, never run.
ZYNTRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Dependency builds live outside the clone so that a fresh clone (CI) reuses them.
ZYNTRA_CACHE="${ZYNTRA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zyntra}"
LLAMA_NPM_PACKAGE="node-llama-cpp@3.21.1"
LLAMA_NPM_INTEGRITY="sha512-E3N0Ev2Va0wzydvXYFwM9Hvyo07PoWjt8T/9GMc43Cvt8YkV/NU/tYUgEMC1grTPv2o9PRjQi0G3Wb5P/awiMg=="
LLAMA_COMMIT="80fb11ac73e66d89eae2c6a91d8a77428fa733ed"
LLAMA_SRC="$ZYNTRA_CACHE/llama.cpp/src-$LLAMA_COMMIT"
JOBS="${ZYNTRA_JOBS:-$(nproc)}"

say() { printf '[setup] %s\n' "$*" >&2; }
die() { printf '[setup] error: %s\n' "$*" >&2; exit 1; }
