# PDF writer: pages of drawing calls must keep the content-stream grammar.
find_package(ZLIB REQUIRED)
orv_fuzz_target(NAME pdf_content_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/pdf/fuzz/FuzzContent.cpp ${PROJECT_SOURCE_DIR}/pdf/tests/ContentDriver.cpp
                        ${PROJECT_SOURCE_DIR}/pdf/tests/ContentGrammar.cpp
                LIBS pdf ZLIB::ZLIB SEEDS ${PROJECT_SOURCE_DIR}/pdf/fuzz/seeds)
target_include_directories(pdf_content_fuzz_seeds PRIVATE ${PROJECT_SOURCE_DIR}/pdf/tests)
if(ORV_FUZZ)
  target_include_directories(pdf_content_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/pdf/tests)
endif()
