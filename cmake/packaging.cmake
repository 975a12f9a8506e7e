# What gets installed, and the release packages that `cpack` makes in a
# build folder: a Debian package on Linux, a zip for a Windows build, and
# with `cpack --config CPackSourceConfig.cmake` a tarball of the sources.
set(SONABIND_MAINTAINER "sonabind developers <sonabind@example.org>" CACHE
    STRING "The maintainer named in the Debian package")
# The browser edition, built by the browser preset, goes into the packages
# when it is named here.
set(SONABIND_PAGE "" CACHE FILEPATH
    "sonabind.html of the browser build, to put into the packages")
if(SONABIND_PAGE AND NOT EXISTS "${SONABIND_PAGE}")
  message(FATAL_ERROR "SONABIND_PAGE: no ${SONABIND_PAGE}: cmake --preset "
          "browser && cmake --build --preset browser makes it")
elseif(NOT SONABIND_PAGE)
  message(STATUS "Packages without the browser edition (SONABIND_PAGE unset)")
endif()

# sonafit goes where libsoxr and libsndfile were found. The libraries built
# into it, or into the browser edition, go with their licences: libsoxr's
# and libsndfile's LGPL 2.1, and each codec's own, as Debian's source
# packages state them.
set(packaged_tools sonabind sonadump)
if(TARGET sonafit)
  list(APPEND packaged_tools sonafit)
endif()

if(WIN32)
  # The Windows zip: the programs and the browser edition at its top, with
  # a short text for Windows users (in Notepad's line ends), the manuals as
  # pages, the README, the licence and the example.
  install(TARGETS ${packaged_tools} RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  if(SONABIND_SOXR_SOURCE)
    install(FILES "${SONABIND_SOXR_SOURCE}/debian/copyright"
            DESTINATION . RENAME LICENSE-libsoxr.txt)
    install(FILES "${SONABIND_SOXR_SOURCE}/COPYING.LGPL"
            DESTINATION . RENAME LGPL-2.1.txt)
  endif()
  foreach(built ${SONABIND_SOUND_LICENSES})
    get_filename_component(package "${built}" NAME)
    string(REGEX REPLACE "[-_][0-9].*$" "" package "${package}")
    install(FILES "${built}/debian/copyright"
            DESTINATION . RENAME LICENSE-${package}.txt)
  endforeach()
  # What the README links to and shows.
  install(FILES doc/bank-layout.md doc/building.md doc/performance.md
                doc/replacing-the-bank.md doc/slow-disks.md doc/source-map.md
                doc/morse_dat.ksy doc/example_page.png doc/sonabind_html.png
                doc/sonabind_html_700.png
          DESTINATION doc)
  install(DIRECTORY example/ DESTINATION example PATTERN MORSE.DAT EXCLUDE)
  file(READ packaging/windows.txt windows_text)
  string(REPLACE "\n" "\r\n" windows_text "${windows_text}")
  file(WRITE "${CMAKE_BINARY_DIR}/packaging/README-WINDOWS.TXT"
       "${windows_text}")
  install(FILES "${CMAKE_BINARY_DIR}/packaging/README-WINDOWS.TXT"
          DESTINATION .)
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message(FATAL_ERROR "A Windows build puts the manuals into its zip as "
            "pages, which mandoc makes: apt-get install -y mandoc")
  endif()
  set(manual_pages "")
  foreach(tool ${packaged_tools})
    set(page "${CMAKE_BINARY_DIR}/packaging/${tool}-manual.html")
    add_custom_command(OUTPUT "${page}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
      COMMAND "${MANDOC}" -T html
              "${CMAKE_SOURCE_DIR}/doc/${tool}.1" > "${page}"
      DEPENDS "doc/${tool}.1" VERBATIM)
    list(APPEND manual_pages "${page}")
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION .)
  if(SONABIND_PAGE)
    install(FILES "${SONABIND_PAGE}" DESTINATION . RENAME sonabind.html)
  endif()
else()
  install(TARGETS ${packaged_tools} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Man pages and the changelog compressed as Debian wants them: best
  # compression and no name or time stamp, so the bytes depend on the text
  # alone.
  set(packaged_docs "")
  set(manuals "")
  foreach(tool ${packaged_tools})
    list(APPEND manuals doc/${tool}.1)
  endforeach()
  foreach(doc ${manuals} packaging/changelog)
    get_filename_component(name "${doc}" NAME)
    set(compressed "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
    add_custom_command(OUTPUT "${compressed}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
      COMMAND gzip -9n -c "${CMAKE_SOURCE_DIR}/${doc}" > "${compressed}"
      DEPENDS "${doc}" VERBATIM)
    list(APPEND packaged_docs "${compressed}")
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${packaged_docs})
  foreach(tool ${packaged_tools})
    install(FILES "${CMAKE_BINARY_DIR}/packaging/${tool}.1.gz"
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  # Debian's machine-readable copyright: the licence text, indented, with
  # " ." for its empty lines.
  file(STRINGS LICENSE license_lines)
  list(REMOVE_AT license_lines 0 1 2 3)  # the title and copyright line
  set(LICENSE_BODY "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      string(APPEND LICENSE_BODY " .\n")
    else()
      string(APPEND LICENSE_BODY " ${line}\n")
    endif()
  endforeach()
  string(STRIP "${LICENSE_BODY}" LICENSE_BODY)
  set(LICENSE_BODY " ${LICENSE_BODY}")
  configure_file(packaging/copyright.in packaging/copyright @ONLY)
  # Completion of options, lists (*.LST) and banks (*.DAT) in bash, loaded
  # by the name of the command.
  foreach(tool ${packaged_tools})
    install(FILES packaging/bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            RENAME ${tool})
  endforeach()
  install(FILES "${CMAKE_BINARY_DIR}/packaging/copyright"
                "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  if(SONABIND_PAGE)
    install(FILES "${SONABIND_PAGE}"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/sonabind RENAME sonabind.html)
  endif()
endif()

set(CPACK_PACKAGE_NAME sonabind)
set(CPACK_PACKAGE_VENDOR "the sonabind developers")
set(CPACK_PACKAGE_CONTACT "${SONABIND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "packs a list of WAV clips into one clip bank, MORSE.DAT")
# The extended description, in lines that Debian's tools show unwrapped.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "sonabind copies the WAV files that a DOS text list names, in list order,"
  "into one clip bank, MORSE.DAT: each file as a 16-bit byte count and its"
  "first 50,000 bytes, for a program that plays the clips by number. The"
  "list is read as DOS text on every system, and DOS names are matched"
  "ignoring case."
  "."
  "sonadump lists the records of a bank, checks them against their list and"
  "extracts the clips again; sonafit fits a clip of another format to the"
  "format of a bank's other clips.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${CMAKE_SOURCE_DIR}/README.md")
set(CPACK_STRIP_FILES ON)
# Reproducible packages: the time stamps inside them come from the last
# commit (or SOURCE_DATE_EPOCH, when it is set), read when cpack runs.
configure_file(cmake/cpack_project.cmake.in cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/cpack_project.cmake")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(windows_arch x64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
    set(windows_arch x86)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|ARM64|arm64)$")
    set(windows_arch arm64)
  else()
    set(windows_arch "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_PACKAGE_FILE_NAME
      "sonabind-${PROJECT_VERSION}-windows-${windows_arch}")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SONABIND_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# The source tarball: what git tracks, without build folders or the bank
# that the example run leaves.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "sonabind-${PROJECT_VERSION}")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\\\\\1" source_pattern
       "${CMAKE_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${source_pattern}/\\\\.git/" "^${source_pattern}/build[^/]*/"
    "^${source_pattern}/example/MORSE\\\\.DAT$"
    "^${source_pattern}/tests/kaitai/node_modules/"
    "^${source_pattern}/tests/browser/node_modules/")
include(CPack)
