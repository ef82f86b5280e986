# The window's pages: the front-end project in web/ built by Vite into resources/pages, where page
# preparation, the tests and the installation read them. Rebuilt when a source of the project
# changes; the packages come from `npm ci` in scripts/install-deps.sh (never at run time).

set(QUORVANE_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
find_program(NPM_PROGRAM npm)
if(NOT NPM_PROGRAM OR NOT EXISTS ${QUORVANE_WEB_DIR}/node_modules)
  message(WARNING "web/node_modules is missing: run scripts/install-deps.sh (the window has no pages without it)")
  return()
endif()

file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
     ${QUORVANE_WEB_DIR}/src/*.ts ${QUORVANE_WEB_DIR}/src/*.vue ${QUORVANE_WEB_DIR}/src/*.css)
list(FILTER web_sources EXCLUDE REGEX "\\.test\\.ts$")
set(web_inputs ${web_sources} ${QUORVANE_WEB_DIR}/package.json ${QUORVANE_WEB_DIR}/package-lock.json
    ${QUORVANE_WEB_DIR}/vite.config.ts ${QUORVANE_WEB_DIR}/tsconfig.json
    ${QUORVANE_WEB_DIR}/quorvane-desk.html ${QUORVANE_WEB_DIR}/sector-rotation-dashboard.html
    ${QUORVANE_WEB_DIR}/etf-dashboard.html)
set(pages_stamp ${CMAKE_BINARY_DIR}/pages.stamp)
add_custom_command(
  OUTPUT ${pages_stamp}
  COMMAND ${NPM_PROGRAM} run --silent build
  COMMAND ${CMAKE_COMMAND} -E touch ${pages_stamp}
  WORKING_DIRECTORY ${QUORVANE_WEB_DIR}
  DEPENDS ${web_inputs}
  COMMENT "Type-checking and building the pages into resources/pages"
  VERBATIM)
add_custom_target(quorvane_pages ALL DEPENDS ${pages_stamp})

if(QUORVANE_TESTS)
  # Fast tests of the pages' logic (formatters, adapters, option builders, the host client).
  add_test(NAME web_unit COMMAND ${NPM_PROGRAM} test --silent WORKING_DIRECTORY ${QUORVANE_WEB_DIR})
  set_tests_properties(web_unit PROPERTIES TIMEOUT 300)
endif()
