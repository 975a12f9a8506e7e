# Cross-builds the tools for a 32-bit x86 Linux host (Debian package g++-i686-linux-gnu); the tools run
# directly on an x86-64 kernel:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# They are linked statically, so they need no libraries of that host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)  # for libsoxr
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(SONABIND_STATIC ON CACHE BOOL "Link the tools fully statically")
# SSE2's arithmetic, as on every other host, for the 387's: its wider
# registers round a decoder's sums otherwise, and a clip would fit to other
# bytes here than elsewhere. (SSE2 came with the Pentium 4.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
