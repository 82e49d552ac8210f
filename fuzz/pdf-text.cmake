# PDF text: addresses found in arbitrary text lie inside it and name a scheme.
orv_fuzz_target(NAME pdf_links_fuzz SOURCES ${PROJECT_SOURCE_DIR}/pdf/fuzz/FuzzLinks.cpp
                LIBS pdf SEEDS ${PROJECT_SOURCE_DIR}/pdf/fuzz/link-seeds)
