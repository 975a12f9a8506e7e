# libsndfile, which reads the clips that sonafit fits: WAVE in every
# encoding, AIFF, AU, W64, RIFX, and with the codecs it is built with,
# FLAC, Ogg Vorbis and Opus, and MP3.
#
# Where SONABIND_SOUND_SOURCES names a folder of Debian's source packages
# (tools/fetch_sources.sh fetches them: libsndfile, libogg, libvorbis,
# flac, opus, mpg123 and lame), they are built here for the host that the
# tools are built for, the browser's included, with the same plain settings
# everywhere: static libraries, no SIMD, mpg123's generic decoder, so that
# a clip reads as the same numbers on every host. Nothing here writes a
# sound file: of lame, which libsndfile asks for beside mpg123, only the
# header is taken, with calls that refuse (cmake/mp3lame_refusal.c), and
# the Vorbis, Opus and FLAC encoders' calls refuse too
# (cmake/encoder_refusals.c). Where a codec does not build for a host
# (SONABIND_SOUND_CODECS says which are tried), the formats it reads are
# left out there. Otherwise a native build takes the system's libsndfile
# (libsndfile1-dev), and goes without sonafit where there is none.
#
# Sets SONABIND_SNDFILE to the library to link, or to "" for none, and
# SONABIND_SOUND_LICENSES to the folders of the sources built into it.
set(SONABIND_SOUND_SOURCES "" CACHE PATH
    "Debian's source packages of libsndfile and its codecs, built with fixed settings")
set(SONABIND_SOUND_CODECS "ogg;vorbis;flac;opus;mpeg" CACHE STRING
    "The codecs built into libsndfile from SONABIND_SOUND_SOURCES")
set(SONABIND_SNDFILE "")
set(SONABIND_SOUND_LICENSES "")  # the source folders of what is built in

# The folder of the source package whose name starts so, in *folder.
function(sound_source name folder)
  file(GLOB found LIST_DIRECTORIES true "${SONABIND_SOUND_SOURCES}/${name}-*")
  list(FILTER found EXCLUDE REGEX "\\.(tar|dsc|asc|xz|gz|bz2)")
  if(NOT found)
    message(FATAL_ERROR "SONABIND_SOUND_SOURCES (${SONABIND_SOUND_SOURCES}) "
            "holds no ${name}: tools/fetch_sources.sh build-deps fetches it")
  endif()
  list(GET found 0 first)
  set(${folder} "${first}" PARENT_SCOPE)
endfunction()

if(SONABIND_SOUND_SOURCES)
  enable_language(C)
  include(ExternalProject)
  set(sound_prefix "${CMAKE_BINARY_DIR}/sound-libs")
  # The host's toolchain, and the libraries built before each, where a
  # cross build looks for its libraries only in its own root.
  set(sound_toolchain "${CMAKE_BINARY_DIR}/sound-libs-toolchain.cmake")
  set(toolchain_text "")
  if(CMAKE_TOOLCHAIN_FILE)
    get_filename_component(host_toolchain "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE
                           BASE_DIR "${CMAKE_SOURCE_DIR}")
    string(APPEND toolchain_text "include(\"${host_toolchain}\")\n")
  endif()
  string(APPEND toolchain_text
    "list(APPEND CMAKE_FIND_ROOT_PATH \"${sound_prefix}\")\n"
    "list(APPEND CMAKE_PREFIX_PATH \"${sound_prefix}\")\n")
  file(WRITE "${sound_toolchain}" "${toolchain_text}")
  # A page is sent whole: its codecs small, as the rest of it. No product
  # and sum is fused into one rounding, which processors with such an
  # instruction (s390x) would otherwise do where others round twice. The
  # build's own folders are left out of what it compiles, so that two
  # clones give the same programs.
  if(EMSCRIPTEN)
    set(sound_optimize -Oz)
  else()
    set(sound_optimize -O2)
  endif()
  string(APPEND sound_optimize " -ffp-contract=off"
         " -ffile-prefix-map=${CMAKE_BINARY_DIR}/="
         " -ffile-prefix-map=${SONABIND_SOUND_SOURCES}/=")
  set(sound_args
    -DCMAKE_TOOLCHAIN_FILE=${sound_toolchain}
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_FLAGS_RELEASE=${sound_optimize}
    -DCMAKE_INSTALL_PREFIX=${sound_prefix}
    -DCMAKE_INSTALL_LIBDIR=lib
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DBUILD_TESTING=OFF)
  if(EMSCRIPTEN)
    # emscripten's try_compile makes a page's script, in which
    # CheckTypeSize finds no sizes: WebAssembly's are known.
    foreach(size INT16_SIZE=2 UINT16_SIZE=2 U_INT16_SIZE=2 INT32_SIZE=4
                 UINT32_SIZE=4 U_INT32_SIZE=4 INT64_SIZE=8 SHORT_SIZE=2
                 INT_SIZE=4 LONG_SIZE=4 LONG_LONG_SIZE=8 SIZEOF_LONG=4
                 SIZEOF_OFF_T=8 SIZEOF_INT64_T=8 SIZEOF_LONG_LONG=8
                 SIZEOF_SSIZE_T=4 SIZEOF_WCHAR_T=4 SIZEOF_VOIDP=4)
      string(REPLACE "=" ";" pair "${size}")
      list(GET pair 0 variable)
      list(GET pair 1 value)
      list(APPEND sound_args -DHAVE_${variable}=TRUE -D${variable}=${value})
    endforeach()
  endif()
  # Each step's output goes to a log in its folder, shown where it fails.
  set(sound_quiet LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE
                  LOG_OUTPUT_ON_FAILURE TRUE)
  set(sound_libraries "")
  # Builds the package found as source with CMake in its folder subfolder,
  # after the steps named, each argument after them passed on; its
  # libraries (by name, in the order a link wants) are linked.
  macro(sound_step step source subfolder depends libraries)
    sound_source(${source} ${step}_source)
    list(APPEND SONABIND_SOUND_LICENSES "${${step}_source}")
    ExternalProject_Add(sound_${step}
      SOURCE_DIR "${${step}_source}"
      SOURCE_SUBDIR "${subfolder}"
      BINARY_DIR "${CMAKE_BINARY_DIR}/sound-libs-build/${step}"
      INSTALL_DIR "${sound_prefix}"
      CMAKE_ARGS ${sound_args} ${ARGN}
      DEPENDS ${depends}
      BUILD_BYPRODUCTS ${libraries}
      EXCLUDE_FROM_ALL TRUE
      ${sound_quiet})
    list(PREPEND sound_libraries ${libraries})
  endmacro()
  # The same for a package built by its own configure script (opus 1.3.1's
  # tarball lacks a file that its CMake build includes).
  if(EMSCRIPTEN)
    # emscripten's tools, for a host that the scripts take them for.
    set(configure_host --host=i686-pc-linux-gnu)
    set(configure_tools "CC=${CMAKE_C_COMPILER}" "AR=${CMAKE_AR}"
                        "RANLIB=${CMAKE_RANLIB}")
  elseif(CMAKE_CROSSCOMPILING)
    # The compiler's own prefix names the host: x86_64-w64-mingw32-gcc.
    get_filename_component(compiler "${CMAKE_C_COMPILER}" NAME)
    string(REGEX REPLACE "-gcc$" "" triple "${compiler}")
    set(configure_host --host=${triple})
    set(configure_tools "CC=${CMAKE_C_COMPILER}")
  else()
    set(configure_host "")
    set(configure_tools "CC=${CMAKE_C_COMPILER}")
  endif()
  # opus's script fortifies its calls wherever the compiler is GCC's, and
  # MinGW's fortified calls need a library (libssp) that nothing else does.
  set(configure_fortify "")
  if(WIN32)
    set(configure_fortify -D_FORTIFY_SOURCE=0)
  endif()
  # Its sources are copied into the build first, where ${step}_patch (a
  # command run in the copy) may mend them.
  macro(sound_configure_step step source libraries)
    sound_source(${source} ${step}_source)
    list(APPEND SONABIND_SOUND_LICENSES "${${step}_source}")
    set(copy "${CMAKE_BINARY_DIR}/sound-libs-build/${step}-source")
    ExternalProject_Add(sound_${step}
      SOURCE_DIR "${copy}"
      # Copied with their times, which make compares with its scripts'.
      DOWNLOAD_COMMAND ${CMAKE_COMMAND} -E make_directory "${copy}"
               COMMAND cp -a "${${step}_source}/." "${copy}"
      PATCH_COMMAND ${${step}_patch}
      BINARY_DIR "${CMAKE_BINARY_DIR}/sound-libs-build/${step}"
      INSTALL_DIR "${sound_prefix}"
      CONFIGURE_COMMAND env ${configure_tools}
                        "CFLAGS=${CMAKE_C_FLAGS} ${sound_optimize} -fPIC ${configure_fortify}"
                        "${copy}/configure" ${configure_host}
                        --prefix=${sound_prefix} --libdir=${sound_prefix}/lib
                        --disable-shared --enable-static
                        --disable-dependency-tracking ${ARGN}
      BUILD_COMMAND make
      INSTALL_COMMAND make install
      BUILD_BYPRODUCTS ${libraries}
      EXCLUDE_FROM_ALL TRUE
      ${sound_quiet})
    list(PREPEND sound_libraries ${libraries})
  endmacro()
  set(lib "${sound_prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}")
  set(a "${CMAKE_STATIC_LIBRARY_SUFFIX}")
  set(codec_steps "")
  set(refused "")  # the encoders whose calls refuse
  set(sndfile_codecs -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF)
  if("ogg" IN_LIST SONABIND_SOUND_CODECS)
    sound_step(ogg libogg "" "" "${lib}ogg${a}" -DINSTALL_DOCS=OFF)
    list(APPEND codec_steps sound_ogg)
    if("vorbis" IN_LIST SONABIND_SOUND_CODECS)
      # libvorbisenc, which libsndfile's build finds, is not linked.
      sound_step(vorbis libvorbis "" sound_ogg "${lib}vorbis${a}")
      list(APPEND codec_steps sound_vorbis)
      list(APPEND refused REFUSE_VORBIS)
    endif()
    if("flac" IN_LIST SONABIND_SOUND_CODECS)
      sound_step(flac flac "" sound_ogg "${lib}FLAC${a}"
                 -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF
                 -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF -DWITH_OGG=ON
                 -DWITH_AVX=OFF -DWITH_ASM=OFF -DWITH_STACK_PROTECTOR=OFF
                 -DWITH_FORTIFY_SOURCE=OFF)
      list(APPEND codec_steps sound_flac)
      list(APPEND refused REFUSE_FLAC)
    endif()
    if("opus" IN_LIST SONABIND_SOUND_CODECS)
      # Its fixed-point decoder, whose integers are the same on every host
      # (the floating-point one calls the C library's exp, log and cos,
      # whose last bit differs between hosts), with 64-bit products on
      # every host too: on a 32-bit one (x86, WebAssembly) opus takes
      # shortcuts that drop a product's low bits, a step off in one sample
      # of thirty.
      set(opus_patch sed -i
          "s/^#if defined(__x86_64__) || defined(__LP64__) || defined(_WIN64)$/#if 1 \\/* 64-bit products on every host *\\//"
          celt/arch.h
          COMMAND grep -q "^#if 1 /. 64-bit products" celt/arch.h)
      sound_configure_step(opus opus "${lib}opus${a}" --enable-fixed-point
                           --disable-doc --disable-extra-programs
                           --disable-intrinsics --disable-rtcd --disable-asm
                           --disable-stack-protector)
      list(APPEND codec_steps sound_opus)
      list(APPEND refused REFUSE_OPUS)
    endif()
    set(sndfile_codecs -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF)
  endif()
  if("mpeg" IN_LIST SONABIND_SOUND_CODECS)
    # mpg123's generic decoder on every processor.
    # Its CMake build calls check_type_size without including it where the
    # host's large files need no wrappers (WebAssembly's): included first.
    file(WRITE "${CMAKE_BINARY_DIR}/sound-libs-mpg123.cmake"
         "include(CheckTypeSize)\n")
    sound_step(mpg123 mpg123 ports/cmake "" "${lib}mpg123${a}"
               -DCMAKE_PROJECT_INCLUDE=${CMAKE_BINARY_DIR}/sound-libs-mpg123.cmake
               -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF
               -DHAVE_ARCH_IS_X64=FALSE -DHAVE_ARCH_IS_X86=FALSE
               -DHAVE_ARCH_IS_ARM32=FALSE -DHAVE_ARCH_IS_ARM64=FALSE
               -DNETWORK=OFF -DNO_MESSAGES=ON)
    # lame's header, and calls that refuse to write: no MP3 is written.
    sound_source(lame lame_source)
    list(APPEND SONABIND_SOUND_LICENSES "${lame_source}")
    set(refusal "${CMAKE_BINARY_DIR}/sound-libs-lame")
    file(WRITE "${refusal}/CMakeLists.txt"
      "cmake_minimum_required(VERSION 3.13)\n"
      "project(mp3lame C)\n"
      "add_library(mp3lame STATIC \"${CMAKE_SOURCE_DIR}/cmake/mp3lame_refusal.c\")\n"
      "target_include_directories(mp3lame PRIVATE \"${refusal}/include\")\n"
      "install(TARGETS mp3lame ARCHIVE DESTINATION lib)\n"
      "install(FILES \"${lame_source}/include/lame.h\" DESTINATION include/lame)\n")
    file(COPY "${lame_source}/include/lame.h" DESTINATION "${refusal}/include/lame")
    ExternalProject_Add(sound_lame
      SOURCE_DIR "${refusal}"
      BINARY_DIR "${CMAKE_BINARY_DIR}/sound-libs-build/lame"
      INSTALL_DIR "${sound_prefix}"
      CMAKE_ARGS ${sound_args}
      BUILD_BYPRODUCTS "${lib}mp3lame${a}"
      EXCLUDE_FROM_ALL TRUE
      ${sound_quiet})
    list(PREPEND sound_libraries "${lib}mp3lame${a}")
    list(APPEND codec_steps sound_mpg123 sound_lame)
    list(REMOVE_ITEM sndfile_codecs -DENABLE_MPEG=OFF)
    list(APPEND sndfile_codecs -DENABLE_MPEG=ON)
  endif()
  if(WIN32)
    # FLAC's header takes its calls for a DLL's unless told otherwise.
    list(APPEND sndfile_codecs -DCMAKE_C_FLAGS=-DFLAC__NO_DLL)
  endif()
  sound_step(sndfile libsndfile "" "${codec_steps}" "${lib}sndfile${a}"
             ${sndfile_codecs} -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF
             -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=OFF
             -DINSTALL_PKGCONFIG_MODULE=OFF -DENABLE_SSE2=OFF
             -DCPU_CLIPS_POSITIVE=FALSE -DCPU_CLIPS_NEGATIVE=FALSE
             -DENABLE_EXPERIMENTAL=OFF -DINSTALL_MANPAGES=OFF)
  # The encoders' calls that refuse (cmake/encoder_refusals.c) come right
  # after libsndfile, so that a link takes them for the codecs' own.
  add_library(encoder_refusals STATIC cmake/encoder_refusals.c)
  target_include_directories(encoder_refusals SYSTEM PRIVATE
                             "${sound_prefix}/include")
  target_compile_definitions(encoder_refusals PRIVATE ${refused} FLAC__NO_DLL)
  target_compile_options(encoder_refusals PRIVATE -w)
  add_dependencies(encoder_refusals sound_sndfile)
  list(INSERT sound_libraries 1 encoder_refusals)
  add_library(sound_files INTERFACE)
  target_include_directories(sound_files SYSTEM INTERFACE
                             "${sound_prefix}/include")
  target_link_libraries(sound_files INTERFACE ${sound_libraries})
  if(WIN32)
    # mpg123 joins the parts of a path with Windows' own call.
    target_link_libraries(sound_files INTERFACE shlwapi)
  else()
    target_link_libraries(sound_files INTERFACE m)
  endif()
  add_dependencies(sound_files sound_sndfile)
  set(SONABIND_SNDFILE sound_files)
  message(STATUS "Sound files: libsndfile built from ${SONABIND_SOUND_SOURCES} "
          "with ${SONABIND_SOUND_CODECS}")
elseif(NOT CMAKE_CROSSCOMPILING)
  find_path(SONABIND_SNDFILE_INCLUDE sndfile.h)
  find_library(SONABIND_SNDFILE_LIBRARY sndfile)
  if(SONABIND_SNDFILE_INCLUDE AND SONABIND_SNDFILE_LIBRARY)
    add_library(sound_files INTERFACE)
    target_include_directories(sound_files SYSTEM INTERFACE
                               "${SONABIND_SNDFILE_INCLUDE}")
    target_link_libraries(sound_files INTERFACE "${SONABIND_SNDFILE_LIBRARY}")
    set(SONABIND_SNDFILE sound_files)
    message(STATUS "Sound files: the system's libsndfile "
            "(${SONABIND_SNDFILE_LIBRARY})")
  else()
    message(STATUS "Sound files: no libsndfile, so no sonafit (apt-get "
            "install -y libsndfile1-dev, or SONABIND_SOUND_SOURCES)")
  endif()
else()
  message(STATUS "Sound files: no libsndfile, so no sonafit (a cross build "
          "needs SONABIND_SOUND_SOURCES)")
endif()
