# libsoxr, the resampler that sonafit and the page's fitting use (the one
# that sox uses). Where SONABIND_SOXR_SOURCE names its sources (Debian's
# source package: apt-get source libsoxr), they are built here into the
# tools with the same settings on every host, the browser's included: its
# plain code (no SIMD, no OpenMP), so that a clip fits to the same bytes
# everywhere. Otherwise a native build takes the system's libsoxr
# (libsoxr-dev), and goes without sonafit where there is none.
#
# Sets SONABIND_SOXR to the library to link, or to "" for none.
set(SONABIND_SOXR_SOURCE "" CACHE PATH
    "libsoxr's sources (apt-get source libsoxr), built with fixed settings")
set(SONABIND_SOXR "")

if(SONABIND_SOXR_SOURCE)
  set(soxr_src "${SONABIND_SOXR_SOURCE}/src")
  if(NOT EXISTS "${soxr_src}/soxr.h" OR NOT EXISTS "${soxr_src}/fft4g32.c")
    message(FATAL_ERROR "SONABIND_SOXR_SOURCE (${SONABIND_SOXR_SOURCE}) holds "
            "no libsoxr sources: tools/fetch_sources.sh build-deps "
            "fetches them (as root, from Debian's source packages)")
  endif()
  enable_language(C)
  include(CheckIncludeFile)
  include(CheckSymbolExists)
  set(soxr_gen "${CMAKE_BINARY_DIR}/soxr")
  check_include_file(fenv.h HAVE_FENV_H)
  check_include_file(stdbool.h HAVE_STDBOOL_H)
  check_include_file(stdint.h HAVE_STDINT_H)
  set(CMAKE_REQUIRED_LIBRARIES m)
  check_symbol_exists(lrint math.h HAVE_LRINT)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(CMAKE_C_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(HAVE_BIGENDIAN 1)
  else()
    set(HAVE_BIGENDIAN 0)
  endif()
  # The plain resamplers, single precision and the double precision that
  # the very high quality uses, as the system's libsoxr picks them: not the
  # variable-rate one, nor SIMD or other FFTs.
  foreach(setting AVCODEC_FOUND AVUTIL_FOUND WITH_PFFFT WITH_CR32S WITH_CR64S
                  WITH_VR32 WITH_DEV_TRACE WITH_FLOAT_STD_PREC_CLOCK)
    set(${setting} 0)
  endforeach()
  foreach(setting WITH_CR32 WITH_CR64 WITH_HI_PREC_CLOCK)
    set(${setting} 1)
  endforeach()
  configure_file("${SONABIND_SOXR_SOURCE}/soxr-config.h.in"
                 "${soxr_gen}/soxr-config.h")
  # The FFT's tables hold functions cast to other arities than they are
  # called with, which WebAssembly refuses ("function signature
  # mismatch"): each gets the exact signature of its call, and computes
  # as it did.
  foreach(fft fft4g32 fft4g64)
    file(READ "${soxr_src}/${fft}.c" code)
    set(original "${code}")
    string(REPLACE "static void * null(void) {return 0;}"
           "static void * null(int length) {(void)length; return 0;}"
           code "${code}")
    string(REPLACE "(int length, void * setup, double * H) {"
           "(int length, void * setup, double * H, void * scratch) {(void)scratch; "
           code "${code}")
    string(REPLACE "static void nothing(void) {}"
           "static void nothing(void * setup) {(void)setup;}\nstatic void reorder_back(int length, void * setup, void * H, void * scratch) {(void)length; (void)setup; (void)H; (void)scratch;}"
           code "${code}")
    string(REPLACE "(fn_t)multiplier,\n  (fn_t)nothing,"
           "(fn_t)multiplier,\n  (fn_t)reorder_back,"
           code "${code}")
    string(FIND "${code}" "(fn_t)reorder_back" mended)
    if(mended EQUAL -1 OR code STREQUAL original)
      message(FATAL_ERROR "${soxr_src}/${fft}.c is not the libsoxr 0.1.3 "
              "whose FFT tables this build mends")
    endif()
    # Written only when changed, so that a new configure rebuilds nothing.
    set(written "")
    if(EXISTS "${soxr_gen}/${fft}.c")
      file(READ "${soxr_gen}/${fft}.c" written)
    endif()
    if(NOT written STREQUAL code)
      file(WRITE "${soxr_gen}/${fft}.c" "${code}")
    endif()
  endforeach()
  add_library(soxr_resampler STATIC
    "${soxr_src}/soxr.c" "${soxr_src}/data-io.c" "${soxr_src}/dbesi0.c"
    "${soxr_src}/filter.c" "${soxr_gen}/fft4g64.c" "${soxr_src}/cr.c"
    "${soxr_src}/cr32.c" "${soxr_gen}/fft4g32.c" "${soxr_src}/cr64.c")
  # Its own sources first, then the settings made here; its header is
  # another's code to the code that includes it, whose warnings it keeps.
  target_include_directories(soxr_resampler PRIVATE "${soxr_src}" "${soxr_gen}")
  target_include_directories(soxr_resampler SYSTEM INTERFACE "${soxr_src}")
  target_compile_definitions(soxr_resampler PRIVATE SOXR_LIB)
  set_target_properties(soxr_resampler PROPERTIES C_STANDARD 99
                        POSITION_INDEPENDENT_CODE ON)
  if(NOT MSVC)
    target_compile_options(soxr_resampler PRIVATE -O2 -w)
    target_link_libraries(soxr_resampler PUBLIC m)
  endif()
  set(SONABIND_SOXR soxr_resampler)
  message(STATUS "Resampler: libsoxr built from ${SONABIND_SOXR_SOURCE}")
elseif(NOT CMAKE_CROSSCOMPILING)
  find_path(SONABIND_SOXR_INCLUDE soxr.h)
  find_library(SONABIND_SOXR_LIBRARY soxr)
  if(SONABIND_SOXR_INCLUDE AND SONABIND_SOXR_LIBRARY)
    add_library(soxr_resampler INTERFACE)
    target_include_directories(soxr_resampler INTERFACE
                               "${SONABIND_SOXR_INCLUDE}")
    target_link_libraries(soxr_resampler INTERFACE "${SONABIND_SOXR_LIBRARY}")
    target_compile_definitions(soxr_resampler INTERFACE SONAFIT_SYSTEM_SOXR)
    set(SONABIND_SOXR soxr_resampler)
    message(STATUS "Resampler: the system's libsoxr (${SONABIND_SOXR_LIBRARY})")
  else()
    message(STATUS "Resampler: none, so no sonafit (apt-get install -y "
            "libsoxr-dev, or SONABIND_SOXR_SOURCE)")
  endif()
else()
  message(STATUS "Resampler: none, so no sonafit (a cross build needs "
          "SONABIND_SOXR_SOURCE)")
endif()
