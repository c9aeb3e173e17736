# The llama.cpp build flags of each compute platform; sourced.
LLAMA_COMMON_FLAGS="-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DGGML_NATIVE=OFF -DGGML_CCACHE=ON \
 -DLLAMA_BUILD_TESTS=OFF -DLLAMA_BUILD_EXAMPLES=OFF -DLLAMA_BUILD_SERVER=OFF -DLLAMA_BUILD_APP=OFF \
 -DLLAMA_BUILD_TOOLS=ON -DLLAMA_BUILD_COMMON=ON -DLLAMA_OPENSSL=OFF -DLLAMA_BUILD_UI=OFF \
 -DLLAMA_USE_PREBUILT_UI=OFF -DLLAMA_BUILD_MTMD=OFF -DCMAKE_SKIP_BUILD_RPATH=OFF"
# Every CPU that has AVX2 in practice also has FMA, F16C and BMI2.
LLAMA_AVX2_FLAGS="-DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=ON -DGGML_AVX512=OFF"

# LLAMA_FLAVOUR=debian: the builds that scripts/package ships, with the flags of the package
# build (cmake/ZyntraDebianFlags.cmake), cached apart from the development builds.
llama_flags() {
  local extra=""
  [ "${LLAMA_FLAVOUR:-}" = debian ] && extra=" -DCMAKE_PROJECT_INCLUDE=$(llama_debian_flags_file)"
  llama_variant_flags "$1" | sed "s|\$|$extra|"
}

llama_variant_flags() {
  case "$1" in
    avx2)   echo "$LLAMA_COMMON_FLAGS $LLAMA_AVX2_FLAGS" ;;
    avx512) echo "$LLAMA_COMMON_FLAGS -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_FMA=ON -DGGML_F16C=ON -DGGML_BMI2=ON -DGGML_AVX512=ON" ;;
    opencl) echo "$LLAMA_COMMON_FLAGS $LLAMA_AVX2_FLAGS -DGGML_OPENCL=ON -DGGML_OPENCL_EMBED_KERNELS=ON -DGGML_OPENCL_USE_ADRENO_KERNELS=OFF" ;;
    # One GPU per benchmark: no NCCL, which end-user machines rarely have.
    vulkan) echo "$LLAMA_COMMON_FLAGS $LLAMA_AVX2_FLAGS -DGGML_VULKAN=ON -DCMAKE_PROJECT_llama.cpp_INCLUDE=$(llama_vulkan_compat_dir)/vulkan-compat.cmake" ;;
    # One build per toolkit line, with that line's compiler: a folder runs on the drivers of
    # the toolkit that built it, so its name may claim no other. 11.x cannot make sm_89.
    cuda13|cuda12|cuda11)
      local nvcc; nvcc="$(llama_cuda_nvcc "${1#cuda}")" || { echo "no CUDA ${1#cuda}.x toolkit (CUDACXX_${1#cuda})" >&2; return 1; }
      local arch="75;86;89"; [ "$1" = cuda11 ] && arch="75;86"
      echo "$LLAMA_COMMON_FLAGS $LLAMA_AVX2_FLAGS -DGGML_CUDA=ON -DGGML_CUDA_NCCL=OFF -DCMAKE_CUDA_COMPILER=$nvcc -DCMAKE_CUDA_ARCHITECTURES=$arch" ;;
    *) echo "unknown llama.cpp variant: $1" >&2; return 1 ;;
  esac
}

# The CUDA toolkit lines a folder can be built for, newest first.
LLAMA_CUDA_LINES="13 12 11"

# The release line of an nvcc ("13" for release 13.0), empty when it does not run.
llama_nvcc_major() {
  "$1" --version 2>/dev/null | sed -n 's/.*release \([0-9]*\)\..*/\1/p' | head -1
}

# The compiler of toolkit line MAJOR: CUDACXX_<MAJOR>, else the newest standard
# /usr/local/cuda-MAJOR.x, else CUDACXX or /usr/local/cuda when it is of that line.
llama_cuda_nvcc() {
  local major="$1" var="CUDACXX_$1" c
  if [ -n "${!var:-}" ]; then
    [ "$(llama_nvcc_major "${!var}")" = "$major" ] || { echo "$var=${!var} is not a CUDA $major.x nvcc" >&2; return 1; }
    echo "${!var}"; return 0
  fi
  for c in $(ls -d /usr/local/cuda-"$major".*/bin/nvcc 2>/dev/null | sort -V -r) "${CUDACXX:-}" /usr/local/cuda/bin/nvcc; do
    [ -n "$c" ] && [ -x "$c" ] && [ "$(llama_nvcc_major "$c")" = "$major" ] && { readlink -f "$c"; return 0; }
  done
  return 1
}

# The CUDA variants this machine's toolkits can build (cuda13 cuda12 cuda11, those present).
llama_cuda_variants() {
  local m
  for m in $LLAMA_CUDA_LINES; do llama_cuda_nvcc "$m" >/dev/null 2>&1 && printf 'cuda%s\n' "$m"; done
  return 0
}

# Debian 12's Vulkan headers are older than the pinned llama.cpp expects; the shim that
# bridges them lives in the cache under its content hash, so every clone shares one build.
LLAMA_VULKAN_COMPAT_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/vulkan-compat"
llama_vulkan_compat_dir() {
  echo "$ZYNTRA_CACHE/llama.cpp/vulkan-compat-$(cat "$LLAMA_VULKAN_COMPAT_SRC"/* | sha1sum | cut -c1-12)"
}

# The flags module is copied into the cache under its content hash, as the Vulkan shim is,
# so that every clone with the same module shares one build.
LLAMA_DEBIAN_FLAGS_SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/ZyntraDebianFlags.cmake"
llama_debian_flags_file() {
  echo "$ZYNTRA_CACHE/llama.cpp/debian-flags-$(sha1sum < "$LLAMA_DEBIAN_FLAGS_SRC" | cut -c1-12)/ZyntraDebianFlags.cmake"
}

# What dpkg-buildflags gives the flags module, without the map of its working directory,
# which the module drops as well: a newer dpkg or a DEB_*FLAGS_APPEND in the environment
# changes the compiled code, so it changes the cache key too.
llama_debian_buildflags() {
  local name
  for name in CPPFLAGS CFLAGS CXXFLAGS LDFLAGS; do
    printf '%s=%s\n' "$name" "$(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$name" \
      | sed -E 's/-ffile-prefix-map=[^ ]*//g; s/  +/ /g')"
  done
}

llama_build_dir() {
  local key flavour=""
  [ "${LLAMA_FLAVOUR:-}" = debian ] && flavour="$(llama_debian_buildflags)"
  key="$(printf '%s\n%s\n%s' "$LLAMA_COMMIT" "$(llama_flags "$1")" "$flavour" | sha1sum | cut -c1-12)"
  echo "$ZYNTRA_CACHE/llama.cpp/build-$1-${LLAMA_COMMIT:0:12}-$key"
}
