# The browser edition: the core built by emscripten into an engine for a
# worker, and sonabind.html, one page that holds it (its WebAssembly as
# base64), its worker and the zip library (fflate, at the version
# web/package-lock.json pins, from npm).
if(NOT SONABIND_SOXR)
  message(FATAL_ERROR "The page fits clips with libsoxr, built from its "
          "sources: tools/fetch_sources.sh build-deps fetches them for "
          "the browser preset")
endif()
add_executable(sonabind_engine web/engine.cc)
target_link_libraries(sonabind_engine PRIVATE sonabind_run sonadump_modules
                                              sonafit_fit)
target_link_options(sonabind_engine PRIVATE
  -fexceptions                # out of memory is a message, not an abort
  -sABORTING_MALLOC=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB
  -sMODULARIZE=1 -sEXPORT_NAME=SonabindEngine
  -sENVIRONMENT=worker
  -sDYNAMIC_EXECUTION=0       # no eval: the page's policy allows none
  -sFILESYSTEM=1 -lworkerfs.js
  -sASYNCIFY "-sASYNCIFY_IMPORTS=['FinishBrowserRead']"  # the read-ahead waits
  "-sEXPORTED_RUNTIME_METHODS=['ccall','FS','HEAPU8']"
  "-sEXPORTED_FUNCTIONS=['_sonabind_pack','_sonabind_check','_sonabind_rows','_sonabind_encode','_sonadump_run','_sonafit_clip']")
set_target_properties(sonabind_engine PROPERTIES SUFFIX .js)

find_program(NPM npm)
find_program(NODE NAMES node nodejs)
if(NOT NPM OR NOT NODE)
  message(FATAL_ERROR "The page is put together by node with a library from "
          "npm: apt-get install -y nodejs npm")
endif()
set(page_modules "${CMAKE_BINARY_DIR}/page_modules")
add_custom_command(OUTPUT "${page_modules}/node_modules/fflate/umd/index.js"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${page_modules}"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/web/package.json"
          "${CMAKE_SOURCE_DIR}/web/package-lock.json" "${page_modules}"
  COMMAND "${NPM}" ci --prefix "${page_modules}" --no-audit --no-fund --silent
  DEPENDS web/package.json web/package-lock.json VERBATIM)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/sonabind.html"
  COMMAND "${NODE}" "${CMAKE_SOURCE_DIR}/web/build_page.js"
          "${CMAKE_SOURCE_DIR}/web" "$<TARGET_FILE:sonabind_engine>"
          "$<TARGET_FILE_DIR:sonabind_engine>/sonabind_engine.wasm"
          "${page_modules}/node_modules/fflate/umd/index.js"
          "${CMAKE_SOURCE_DIR}/src/sonadump/html_page.cc"
          "${CMAKE_BINARY_DIR}/sonabind.html"
  DEPENDS sonabind_engine web/build_page.js web/page.html web/page.css
          web/list_table.js web/page.js web/worker.js
          src/sonadump/html_page.cc
          "${page_modules}/node_modules/fflate/umd/index.js" VERBATIM)
add_custom_target(page ALL DEPENDS "${CMAKE_BINARY_DIR}/sonabind.html")
