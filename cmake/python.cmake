# The embedded interpreter and what is built on it: quorvane_python (interpreter, handles, syntax
# trees), quorvane_plugin (plugin code checks, the worker and the host's session) and
# quorvane_script (inline-script strategies).
#
# The interpreter must be Debian's python3.11 in /usr, never a copy found first on PATH.
set(Python3_ROOT_DIR /usr)
set(Python3_FIND_STRATEGY LOCATION)
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Development.Embed)
foreach(lib ${Python3_LIBRARIES})
  if(NOT lib MATCHES "^/usr/lib/")
    message(FATAL_ERROR "Python 3.11 must come from /usr/lib, found ${lib}")
  endif()
endforeach()

quorvane_library(quorvane_python python quorvane_common Python3::Python)
target_link_options(quorvane_python PUBLIC
  -Wl,--disable-new-dtags -Wl,-rpath,/usr/lib/x86_64-linux-gnu)
quorvane_library(quorvane_plugin plugin quorvane_python quorvane_quant_strategy quorvane_platform)
# The worker's Python glue is compiled into the plugin layer from its resource file.
quorvane_embed_resource(quorvane_plugin resources/plugin/worker_glue.py QUORVANE_WORKER_GLUE
                        worker_glue plugin/worker_glue_source.cpp)
quorvane_library(quorvane_script script quorvane_python quorvane_quant_strategy)

# The worker mode alone, started as a real process by the session tests and benchmarks.
add_executable(quorvane-plugin-worker-test ${CMAKE_SOURCE_DIR}/tests/plugin/worker/worker_main.cpp)
target_link_libraries(quorvane-plugin-worker-test PRIVATE quorvane_plugin)
quorvane_warnings(quorvane-plugin-worker-test)

if(QUORVANE_TESTS)
  foreach(area python plugin script)
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
    if(tsrcs)
      add_executable(test_${area} ${tsrcs})
      target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
      target_link_libraries(test_${area} PRIVATE quorvane_${area} GTest::gtest GTest::gtest_main)
      quorvane_warnings(test_${area})
      gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan_python.supp")
    endif()
  endforeach()
endif()

if(TARGET test_plugin)
  add_dependencies(test_plugin quorvane-plugin-worker-test)
  # Plugin strategies end to end: through the quant service, checked by the script engine.
  target_link_libraries(test_plugin PRIVATE quorvane_script quorvane_quant_service)
  target_compile_definitions(test_plugin PRIVATE
    QUORVANE_PLUGIN_WORKER="$<TARGET_FILE:quorvane-plugin-worker-test>"
    QUORVANE_TEST_SCRIPTS="${CMAKE_SOURCE_DIR}/tests/plugin/scripts"
    QUORVANE_PLUGIN_FIXTURES="${CMAKE_SOURCE_DIR}/tests/plugin/fixtures")
endif()

if(TARGET plugin_worker_bench)
  add_dependencies(plugin_worker_bench quorvane-plugin-worker-test)
  target_link_libraries(plugin_worker_bench PRIVATE quorvane_plugin)
  target_compile_definitions(plugin_worker_bench PRIVATE
    QUORVANE_PLUGIN_WORKER="$<TARGET_FILE:quorvane-plugin-worker-test>")
endif()

if(TARGET plugin_backtest_bench)
  add_dependencies(plugin_backtest_bench quorvane-plugin-worker-test)
  target_link_libraries(plugin_backtest_bench PRIVATE quorvane_script quorvane_plugin)
  target_compile_definitions(plugin_backtest_bench PRIVATE
    QUORVANE_PLUGIN_WORKER="$<TARGET_FILE:quorvane-plugin-worker-test>"
    QUORVANE_PLUGIN_REFERENCE="${CMAKE_SOURCE_DIR}/bench/plugin_reference_backtest.py")
endif()

if(TARGET script_bench)
  target_link_libraries(script_bench PRIVATE quorvane_script)
endif()

# Both programs hand the inline-script engine and the plugin runner to the host at start-up; each
# is also its own plugin worker.
target_link_libraries(quorvane-cli PRIVATE quorvane_script quorvane_plugin)
target_link_libraries(quorvane PRIVATE quorvane_script quorvane_plugin)
