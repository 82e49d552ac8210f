# TrueType parsing, character maps, subsetting, font output and renaming, over any bytes;
# seeded with the installed TrueType fonts and collections.
orv_fuzz_target(NAME ttf
  SOURCES ${PROJECT_SOURCE_DIR}/pdf/ttf/fuzz/TtfFuzz.cpp
  LIBS pdf_ttf
  SEEDS /usr/share/fonts/truetype)
