# The desktop window (GTK 3 + WebKitGTK 4.1): its library, tests, installation rules and the
# Debian package. The core and the CLI build without any of it (QUORVANE_DESKTOP=OFF).

set(QUORVANE_PAGES_DIR ${CMAKE_SOURCE_DIR}/resources/pages)

# On by default wherever GTK 3 and WebKitGTK 4.1 are installed.
pkg_check_modules(WEBKIT QUIET IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
option(QUORVANE_DESKTOP "Build the desktop window (needs GTK 3 and WebKitGTK 4.1)" ${WEBKIT_FOUND})

if(QUORVANE_DESKTOP)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  quorvane_library(quorvane_desktop desktop quorvane_api PkgConfig::WEBKIT)
  target_compile_definitions(quorvane_desktop PRIVATE QUORVANE_SOURCE_PAGES_DIR="${QUORVANE_PAGES_DIR}")
  # The update banner injected into every page is compiled in from its resource file.
  quorvane_embed_resource(quorvane_desktop resources/scripts/client_update_bridge.js
                          QUORVANE_UPDATE_BANNER_SCRIPT update_banner desktop/update_banner.cpp)
  target_link_libraries(quorvane PRIVATE quorvane_desktop)
  target_compile_definitions(quorvane PRIVATE QUORVANE_WITH_WINDOW=1)

  if(TARGET quorvane_pages)
    add_dependencies(quorvane quorvane_pages)
  endif()

  if(QUORVANE_TESTS)
    # Window-free tests: page preparation, the page scheme, the bridge's message reading.
    file(GLOB desktop_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/desktop/*_test.cpp)
    add_executable(test_desktop ${desktop_tests})
    target_include_directories(test_desktop PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_desktop PRIVATE quorvane_desktop GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_desktop PRIVATE QUORVANE_PAGES_DIR="${QUORVANE_PAGES_DIR}")
    quorvane_warnings(test_desktop)
    gtest_discover_tests(test_desktop DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

    # The end-to-end run: a desktop start-up that can show a test page, driven under Xvfb.
    pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 gdk-pixbuf-2.0 gdk-3.0)
    add_executable(quorvane-desktop-e2e ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/desktop_e2e_main.cpp)
    target_link_libraries(quorvane-desktop-e2e PRIVATE quorvane_desktop)
    quorvane_warnings(quorvane-desktop-e2e)
    file(GLOB e2e_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/*_e2e.cpp
         ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/x11_driver.cpp
         ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/desktop_process.cpp)
    if(e2e_srcs)
    add_executable(test_desktop_e2e ${e2e_srcs})
    target_include_directories(test_desktop_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_desktop_e2e PRIVATE quorvane_common PkgConfig::X11
                          GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_desktop_e2e PRIVATE
      QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
      QUORVANE_PAGES_DIR="${QUORVANE_PAGES_DIR}"
      QUORVANE_E2E_PAGES="${CMAKE_SOURCE_DIR}/tests/desktop/e2e/pages")
    quorvane_warnings(test_desktop_e2e)
    add_dependencies(test_desktop_e2e quorvane-desktop-e2e)
    find_program(XVFB_RUN xvfb-run)
    if(XVFB_RUN)
      # -noreset: the server would otherwise reset when the last window of a test closes, and
      # the next test's connection could arrive during the reset and be refused.
      add_test(NAME desktop_e2e
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset" $<TARGET_FILE:test_desktop_e2e>)
      set_tests_properties(desktop_e2e PROPERTIES TIMEOUT 600)
      if(QUORVANE_SANITIZE)
        # GTK, fontconfig and WebKit keep process-lifetime allocations that the leak checker
        # reports at exit; our own code's leaks are checked by test_desktop.
        set_tests_properties(desktop_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
      endif()
    endif()
    endif()

    # The window driven through WebKitWebDriver (package webkit2gtk-driver; skipped without it):
    # the real program in automation mode on a data folder with the synthetic market.
    pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
    file(GLOB webdriver_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/desktop/webdriver/*.cpp)
    add_executable(test_desktop_webdriver ${webdriver_srcs}
                   ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/desktop_process.cpp)
    target_include_directories(test_desktop_webdriver PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # The provider-shaped HTTPS server of the network tests answers the window's proxy.
    target_link_libraries(test_desktop_webdriver PRIVATE quorvane_net CURL::libcurl PkgConfig::GLIB
                          GTest::gtest GTest::gtest_main)
    target_compile_definitions(test_desktop_webdriver PRIVATE QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                               QUORVANE_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
    quorvane_warnings(test_desktop_webdriver)
    add_dependencies(test_desktop_webdriver quorvane quorvane-cli)
    # The window's speed in the real program (a benchmark, not a test: run it under xvfb-run).
    if(QUORVANE_BENCH)
      add_executable(window_timing_bench ${CMAKE_SOURCE_DIR}/bench/window/window_timing_bench.cpp
                     ${CMAKE_SOURCE_DIR}/tests/desktop/webdriver/webdriver_session.cpp
                     ${CMAKE_SOURCE_DIR}/tests/desktop/webdriver/webdriver_service.cpp
                     ${CMAKE_SOURCE_DIR}/tests/desktop/webdriver/http_json.cpp
                     ${CMAKE_SOURCE_DIR}/tests/desktop/e2e/desktop_process.cpp)
      target_include_directories(window_timing_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
      target_link_libraries(window_timing_bench PRIVATE quorvane_net quorvane_quant_warehouse CURL::libcurl
                            PkgConfig::GLIB GTest::gtest)
      target_compile_definitions(window_timing_bench PRIVATE QUORVANE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                 QUORVANE_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
      quorvane_warnings(window_timing_bench)
      add_dependencies(window_timing_bench quorvane quorvane-cli)
    endif()
    if(XVFB_RUN)
      add_test(NAME desktop_webdriver_e2e
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1600x1000x24 -noreset"
                       $<TARGET_FILE:test_desktop_webdriver>)
      set_tests_properties(desktop_webdriver_e2e PROPERTIES TIMEOUT 600
                           SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      if(QUORVANE_SANITIZE)
        set_tests_properties(desktop_webdriver_e2e PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
      endif()
    endif()
  endif()
endif()

# Installation: the programs in bin, the pages where the installed program looks for them
# (<prefix>/share/quorvane/pages), a menu entry and an icon.
include(GNUInstallDirs)
install(TARGETS quorvane quorvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${QUORVANE_PAGES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/pages)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quorvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian package: cpack -G DEB in the release build folder gives quorvane_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane desk <desk@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quorvane desk: research workbench for the Chinese A-share market")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the shared libraries found by dpkg-shlibdeps: Chinese fonts, the desktop's URL opener
# and Python's standard library for scripted strategies.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils, libpython3.11-stdlib, ca-certificates")
include(CPack)
