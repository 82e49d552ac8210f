# The page renderer: pages of any spool file drawn onto small memory DCs, seeded with the
# spool-file seeds.
orv_fuzz_target(NAME renderer_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/renderer/fuzz/FuzzDrawPage.cpp ${PROJECT_SOURCE_DIR}/renderer/RendererLibrary.cpp
                LIBS renderer_core SEEDS ${CMAKE_BINARY_DIR}/fuzz-seeds/spoolfile)
add_dependencies(renderer_fuzz_seeds spoolfile_seed_files)
