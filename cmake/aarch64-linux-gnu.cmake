set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The cross toolchain's own root, and Debian's multiarch directories, where
# the target's builds of archive libraries (libssl-dev:arm64, nettle-dev:arm64)
# install beside the host's. A path below a root is searched as it stands:
# libraries only from the arm64 directory; headers from /usr/include as well,
# where multiarch packages keep those shared by every architecture.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/include)
set(CMAKE_LIBRARY_PATH /usr/lib/aarch64-linux-gnu)
set(CMAKE_INCLUDE_PATH /usr/include/aarch64-linux-gnu /usr/include)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The compiler reads those headers after its own (-idirafter), so the cross
# C library and libstdc++ always come first and the host's are never used.
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter /usr/include/aarch64-linux-gnu -idirafter /usr/include")
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter /usr/include/aarch64-linux-gnu -idirafter /usr/include")
# The linker finds the multiarch libraries' own dependencies there too.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,/usr/lib/aarch64-linux-gnu")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,/usr/lib/aarch64-linux-gnu")
# Tests run under user-mode emulation. The loader comes from the cross
# tree, and the C library must come from the same tree: with arm64 packages
# also installed on the host (libcrypto for the security-engine model), the
# loader's default directories would otherwise find the host's newer arm64
# C library first, and a loader and C library of two builds hang at start.
# The host's arm64 directories still follow, for the libraries the cross
# tree lacks.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
# The target's CMake packages (the benchmark library the arm64 lane's
# benchmarks link) sit in the multiarch directory, outside the roots above.
if(EXISTS /usr/lib/aarch64-linux-gnu/cmake/benchmark)
  set(benchmark_DIR /usr/lib/aarch64-linux-gnu/cmake/benchmark CACHE PATH "the target's benchmark package")
endif()
