# The kinds of target that the folders declare.

# lumo_add_layer(<name> SOURCES <file>... [USES <layer>...])
# One folder of src/. Its objects go into the module; unit tests link them as lumo_<name>.
function(lumo_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  list(TRANSFORM arg_USES PREPEND lumo_)
  add_library(lumo_${name} STATIC ${arg_SOURCES})
  target_include_directories(lumo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(lumo_${name} PUBLIC LUMO_EXPORTS)
  target_link_libraries(lumo_${name} PUBLIC ${arg_USES})
  target_sources(lumo PRIVATE $<TARGET_OBJECTS:lumo_${name}>)
endfunction()

# lumo_add_test(<name> SOURCES <file>... LINK <target>...)
function(lumo_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name}_test ${arg_SOURCES})
  target_link_libraries(${name}_test PRIVATE ${arg_LINK} lumo_test_support)
  add_test(NAME ${name} COMMAND ${name}_test --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# lumo_add_benchmark(<name> SOURCES <file>... LINK <target>...)
function(lumo_add_benchmark name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name}_benchmark ${arg_SOURCES})
  target_link_libraries(${name}_benchmark PRIVATE ${arg_LINK} lumo_benchmark_support)
endfunction()

# lumo_add_fuzzer(<name> SOURCES <file>... LINK <target>...)
# As a test it runs for LUMO_FUZZ_SECONDS, and keeps its corpus in the build folder. That is too
# short to work up to long inputs, so it tries them from the start.
function(lumo_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name}_fuzzer ${arg_SOURCES})
  target_link_libraries(${name}_fuzzer PRIVATE ${arg_LINK})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz_${name}
           COMMAND ${name}_fuzzer -max_total_time=${LUMO_FUZZ_SECONDS} -timeout=25 -len_control=0
                   ${corpus})
endfunction()

# Sets up a shared library to show only what it declares, and to call its own copy of it.
function(lumo_seal_library target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    set(script ${PROJECT_SOURCE_DIR}/cmake/hide_standard_library.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${script} LINKER:-Bsymbolic)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script} INSTALL_RPATH "$ORIGIN")
  endif()
endfunction()
