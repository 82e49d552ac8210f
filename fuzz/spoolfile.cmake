# Spool-file reader: open and play in every mode. The seeds are written by the test
# builder at build time.
set(SPOOLFILE_SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/spoolfile)
add_executable(spoolfile_make_seeds ${PROJECT_SOURCE_DIR}/spoolfile/fuzz/MakeSeeds.cpp)
target_link_libraries(spoolfile_make_seeds PRIVATE spoolfile_builder)
add_custom_command(OUTPUT ${SPOOLFILE_SEEDS}/v12wc0.vane
                   COMMAND spoolfile_make_seeds ${SPOOLFILE_SEEDS}
                   DEPENDS spoolfile_make_seeds
                   COMMENT "Writing the spool-file fuzz seeds")
add_custom_target(spoolfile_seed_files ALL DEPENDS ${SPOOLFILE_SEEDS}/v12wc0.vane)
orv_fuzz_target(NAME spoolfile_fuzz SOURCES ${PROJECT_SOURCE_DIR}/spoolfile/fuzz/FuzzVtFile.cpp
                LIBS spoolfile SEEDS ${SPOOLFILE_SEEDS})
add_dependencies(spoolfile_fuzz_seeds spoolfile_seed_files)

# vtdump over a seed: the table of contents and records of a good file, the reader's
# error for a cut one.
add_test(NAME vtdump_good COMMAND vtdump ${SPOOLFILE_SEEDS}/v12wc2.vane)
set_tests_properties(vtdump_good PROPERTIES PASS_REGULAR_EXPRESSION "pages: 2\n.*VTOP_TEXTRUN.*\"Hello\".*statistics:")
add_test(NAME vtdump_bad COMMAND vtdump ${SPOOLFILE_SEEDS}/v12wc0-cut.vane)
set_tests_properties(vtdump_bad PROPERTIES WILL_FAIL TRUE)
orv_test_home(vtdump_good)
orv_test_home(vtdump_bad)
