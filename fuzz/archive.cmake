# Archive strings as the preview reads them: counted, 8-bit and UTF-16, lengths up to 2^64.
orv_fuzz_target(NAME archive_fuzz SOURCES ${PROJECT_SOURCE_DIR}/preview/fuzz/FuzzArchive.cpp
                LIBS preview SEEDS ${PROJECT_SOURCE_DIR}/preview/fuzz/archive-seeds)
