# Fuzz targets: every fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput and becomes the program
# fuzz_<name>, built one of two ways from the same source:
# - normal build with tests: linked with the replay driver (fuzz/replay_main.cpp) and run by CTest
#   over its saved corpus fuzz/corpus/<name>/, so every past finding stays fixed;
# - QUORVANE_FUZZ (the fuzz preset, clang): a libFuzzer program with the address and undefined
#   behaviour sanitizers, run by scripts/fuzz.sh. Only the fuzz programs and the libraries they
#   link are built there (target fuzz_targets).
option(QUORVANE_FUZZ "Build the fuzz targets as libFuzzer programs (needs clang)" OFF)

# The libraries of a target: fuzz_libs_<name>, else the whole host with both script engines.
# Listing the narrowest library keeps a target's build (and the fuzz preset's) short.
set(fuzz_default_libs quorvane_api quorvane_script quorvane_plugin)
set(fuzz_libs_json_reader quorvane_common)
set(fuzz_libs_thread_setting quorvane_app)
set(fuzz_libs_csv_layout quorvane_quant_warehouse)
set(fuzz_libs_bar_column_file quorvane_quant_warehouse)
set(fuzz_libs_database_file quorvane_quant_db)
set(fuzz_libs_stock_summary quorvane_quant_warehouse)
set(fuzz_libs_batch_text quorvane_quant_warehouse)
set(fuzz_libs_version_and_header_text quorvane_quant_strategy)
set(fuzz_libs_stores quorvane_stores)
set(fuzz_libs_rule_language quorvane_quant_strategy)
set(fuzz_libs_body_decoding quorvane_net)
set(fuzz_libs_proxy_url quorvane_net)
set(fuzz_libs_host_mapping quorvane_platform)
set(fuzz_libs_kline_answer quorvane_net)
set(fuzz_libs_quant_request_options quorvane_quant_service)
set(fuzz_libs_signal_options quorvane_quant_service)
set(fuzz_libs_portfolio quorvane_quant_service)
set(fuzz_libs_plugin_code quorvane_plugin)
set(fuzz_libs_plugin_worker_line quorvane_plugin)
set(fuzz_libs_worker_output_lines quorvane_common)
set(fuzz_libs_strategy_code quorvane_script)
set(fuzz_libs_desktop_page_request quorvane_desktop)

if(QUORVANE_FUZZ OR QUORVANE_TESTS)
  if(QUORVANE_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_custom_target(fuzz_targets)
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(src ${fuzz_srcs})
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    set(libs ${fuzz_default_libs})
    if(DEFINED fuzz_libs_${name})
      set(libs ${fuzz_libs_${name}})
    endif()
    if(name MATCHES "^desktop_" AND NOT TARGET quorvane_desktop)
      continue()  # the window is not built here
    endif()
    set(target fuzz_${name})
    if(QUORVANE_FUZZ)
      add_executable(${target} ${src} ${fuzz_sources_${name}})
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${target} ${src} ${fuzz_sources_${name}} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/apps ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${libs})
    # One or two sources: a precompiled header of their own would cost more than it saves.
    set_target_properties(${target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    quorvane_warnings(${target})
    add_dependencies(fuzz_targets ${target})
    if(NOT QUORVANE_FUZZ)
      set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
      add_test(NAME fuzz_${name} COMMAND ${target} ${corpus})
      set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan_python.supp")
    endif()
  endforeach()
endif()
