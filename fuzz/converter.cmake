# The converter: a spool file of any content into a PDF, seeded with the spool-file seeds.
# Its pages draw text, so fontconfig's caches come with it.
orv_fuzz_target(NAME converter_fuzz SOURCES ${PROJECT_SOURCE_DIR}/document/fuzz/FuzzConverter.cpp
                LIBS converter SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/spoolfile)
add_dependencies(converter_fuzz_seeds spoolfile_seed_files)
