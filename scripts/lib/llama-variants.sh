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
    cuda)   echo "$LLAMA_COMMON_FLAGS $LLAMA_AVX2_FLAGS -DGGML_CUDA=ON -DGGML_CUDA_NCCL=OFF -DCMAKE_CUDA_COMPILER=${CUDACXX:-/usr/local/cuda/bin/nvcc} -DCMAKE_CUDA_ARCHITECTURES=75;86;89" ;;
    *) echo "unknown llama.cpp variant: $1" >&2; return 1 ;;
  esac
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
