# Helpers shared by every module's CMakeLists.

# A shared library that keeps the system's own name: "orvui2a" builds orvui2a.so.
function(orv_shared_library name)
  add_library(${name} SHARED ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
endfunction()

# orv_version_resource(target description): the program or library carries its version in
# a section of its file (win/resources.h), which the version queries and the setup read.
function(orv_version_resource target description)
  set(ORV_MODULE ${target})
  set(ORV_MODULE_DESCRIPTION ${description})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_Version.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/ModuleVersion.cpp.in ${generated} @ONLY)
  target_sources(${target} PRIVATE ${generated})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
endfunction()

# One GoogleTest executable per module; each test runs as its own ctest test, named after its
# program ("converter_tests.ConverterTest.Sample"), so that `ctest -R converter_tests` selects
# one program's tests and a program built twice (foundation_tests_a, foundation_tests_w) names
# which copy failed.
# orv_test(NAME name SOURCES ... LIBS ...)
# X11_ONLY: a gtest filter of the cases that press keys on an X server and run in the
# program's x11 test alone; they are no cases of the headless run.
function(orv_test)
  cmake_parse_arguments(T "" "NAME;X11_ONLY" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} orv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  set(filter)
  if(T_X11_ONLY)
    set(filter TEST_FILTER "-${T_X11_ONLY}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                       TEST_PREFIX ${T_NAME}. DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${filter})
endfunction()

# Every program the tests run (scripts/test-programs.txt, with its package) must be found: a
# test that cannot run is never dropped in silence. The configure fails naming what is missing.
# The window tests (labelled x11) run on an X server of their own (scripts/with-xvfb.sh);
# with ORV_X11_TESTS=OFF they are not asked for, and their programs not looked for.
option(ORV_X11_TESTS "Build the window tests, which run under Xvfb" ON)
set(ORV_X11_PROGRAMS Xvfb xauth mcookie openbox xdotool xprop xwininfo setxkbmap uim-xim)
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/test-programs.txt ORV_TEST_PROGRAMS REGEX "^[^#]")
set(missing)
foreach(line IN LISTS ORV_TEST_PROGRAMS)
  string(REGEX MATCH "^([^ ]+) +([^ ]+)" pair "${line}")
  set(program ${CMAKE_MATCH_1})
  set(package ${CMAKE_MATCH_2})
  if(NOT ORV_X11_TESTS AND program IN_LIST ORV_X11_PROGRAMS)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "ORV_PROGRAM_${program}" variable)
  find_program(${variable} ${program})
  if(NOT ${variable})
    list(APPEND missing "${program} (package ${package})")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "The tests run programs this machine lacks: ${missing}. scripts/install-deps.sh installs "
                      "them (-DORV_X11_TESTS=OFF leaves out the window tests and their programs).")
endif()
if(ORV_X11_TESTS)
  set(ORV_XVFB_RUN ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh)
else()
  set(ORV_XVFB_RUN "")
endif()

# The command that runs a test on an X server of its own with a screen of SIZE (e.g.
# 1280x1024). The server does not reset when its last client leaves: a reset drops every
# connection made meanwhile, so a program started in that moment (after a script's short
# xdotool call, say) would find no display and go on without windows. Its keys do not
# repeat (-r): a test taps a key by sending its press and release together, and a server held
# up between the two for longer than the repeat delay, as on a loaded machine, would press
# the key again, a second Down in a menu, a doubled letter in a name.
function(orv_xvfb_command out size)
  set(${out} ${ORV_XVFB_RUN} -s "-screen 0 ${size}x24 -noreset -r" PARENT_SCOPE)
endfunction()

# A libFuzzer target; without ORV_FUZZ its seed corpus still runs as a regression test
# through a small driver that feeds every seed file to the same entry point. Its leak checks
# pass over fontconfig's blocks as every program's of the tree does (cmake/LeakCheckDefaults.c).
# orv_fuzz_target(NAME name SOURCES ... LIBS ... SEEDS dir ...)
function(orv_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;SEEDS" ${ARGN})
  if(ORV_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  endif()
  # The driver is compiled once for all targets.
  if(NOT TARGET orv_seed_driver)
    add_library(orv_seed_driver OBJECT ${PROJECT_SOURCE_DIR}/fuzz/seed_driver.cpp)
  endif()
  add_executable(${F_NAME}_seeds ${F_SOURCES})
  target_link_libraries(${F_NAME}_seeds PRIVATE ${F_LIBS} orv_seed_driver)
  target_include_directories(${F_NAME}_seeds PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  add_test(NAME ${F_NAME}_seeds COMMAND ${F_NAME}_seeds ${F_SEEDS})
  orv_test_home(${F_NAME}_seeds)
endfunction()

# A test that runs a program of ours as a command keeps its home, its XDG folders and the
# default machine root in a folder of its own in the build tree, never in the real home.
function(orv_test_home test)
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${test}-home)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
                       "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_DOCUMENTS_DIR=${home}/Documents")
endfunction()

# Every target below `dir`, whichever module made it, whose `property` matches the regular
# expression `pattern`: the test programs (LINK_LIBRARIES "GTest::"), the programs (TYPE
# "^EXECUTABLE$").
function(orv_collect_targets dir property pattern out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(target IN LISTS targets)
    get_target_property(value ${target} ${property})
    if(value MATCHES "${pattern}")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    orv_collect_targets(${subdirectory} ${property} "${pattern}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
