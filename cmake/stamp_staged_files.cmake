# Run by cpack on the staged files before it packs them: gives every file
# and folder the time SOURCE_DATE_EPOCH, so that a zip's bytes do not
# depend on when the build ran.
find_program(touch_program touch)
if(NOT touch_program)
  message(WARNING "no touch program: the package's time stamps are the build's")
  return()
endif()
file(GLOB_RECURSE staged LIST_DIRECTORIES true
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
execute_process(COMMAND "${touch_program}" -h -d "@$ENV{SOURCE_DATE_EPOCH}"
                        ${staged}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot set the time stamps of the staged files")
endif()
