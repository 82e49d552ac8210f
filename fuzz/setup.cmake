# Setup's command line and the options of its settings file.
orv_fuzz_target(NAME setup_command_line_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/setup/fuzz/FuzzCommandLine.cpp ${PROJECT_SOURCE_DIR}/setup/SetupCommandLine.cpp
                SEEDS ${PROJECT_SOURCE_DIR}/setup/fuzz/command-line-seeds)
