# TrueType parsing, character maps, subsetting, font output and renaming, and the CFF
# table's character set, over any bytes; seeded with the installed TrueType fonts and
# collections and the small OpenType fonts with CFF outlines of the URW base 35.
orv_fuzz_target(NAME ttf_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/pdf/ttf/fuzz/TtfFuzz.cpp
  LIBS pdf_ttf
  SEEDS /usr/share/fonts/truetype /usr/share/fonts/opentype/urw-base35)
