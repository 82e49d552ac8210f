# Font images as they arrive embedded in print jobs.
orv_fuzz_target(NAME gdi_fonts_fuzz
                SOURCES ${PROJECT_SOURCE_DIR}/platform/gdi/fuzz/FontFuzz.cpp
                LIBS platform_gdi PkgConfig::ORV_FONTS
                SEEDS ${PROJECT_SOURCE_DIR}/platform/gdi/fuzz/seeds)
