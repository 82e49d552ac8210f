# Random drawing calls on small DIB sections.
orv_fuzz_target(NAME gdi_drawing_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/platform/gdi/fuzz/DrawFuzz.cpp
                LIBS platform_gdi
                SEEDS ${PROJECT_SOURCE_DIR}/platform/gdi/fuzz/draw-seeds)
