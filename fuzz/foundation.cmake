# Foundation: bitmap layouts and banded drawing, bounded text copies and number texts.
orv_fuzz_target(NAME foundation_fuzz SOURCES ${PROJECT_SOURCE_DIR}/foundation/fuzz/FuzzFoundation.cpp
                LIBS foundation_a SEEDS ${PROJECT_SOURCE_DIR}/foundation/fuzz/seeds)
