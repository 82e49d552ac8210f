# Printer-settings records of any size merged and copied, in the 8-bit and the wide build.
foreach(variant a w)
  orv_fuzz_target(NAME devmode_${variant}_fuzz SOURCES ${PROJECT_SOURCE_DIR}/foundation/fuzz/FuzzDevMode.cpp
                  LIBS foundation_${variant} SEEDS ${PROJECT_SOURCE_DIR}/foundation/fuzz/devmode-seeds)
endforeach()
