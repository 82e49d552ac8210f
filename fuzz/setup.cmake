# Setup's command line and the options of its settings file.
orv_fuzz_target(NAME setup_command_line_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/setup/fuzz/FuzzCommandLine.cpp ${PROJECT_SOURCE_DIR}/setup/SetupCommandLine.cpp
                SEEDS ${PROJECT_SOURCE_DIR}/setup/fuzz/command-line-seeds)
# Setup's reader of the libraries a file needs and where the linker looks for them.
orv_fuzz_target(NAME library_search_path_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/setup/fuzz/FuzzLibrarySearchPath.cpp ${PROJECT_SOURCE_DIR}/setup/LibrarySearchPath.cpp
                SEEDS ${PROJECT_SOURCE_DIR}/setup/fuzz/elf-seeds)
