# Benchmarks: built with the program into build/bench, never run by CTest. Made from the tests'
# folder (tests/CMakeLists.txt includes this file) so that they share the tests' precompiled
# header: Qt Test names the folder a target is made in, and a header made for another folder
# is not used.
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src IN LISTS BENCH_SOURCES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE vododa_app vododa_testsupport)
  vododa_precompiled(bench_${name} vododa_testsupport)
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/bench_${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endforeach()
