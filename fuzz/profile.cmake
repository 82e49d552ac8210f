# INI text: parsing, lookups and edits of the profile functions.
orv_fuzz_target(NAME profile_ini_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/profile/fuzz/FuzzIni.cpp
                LIBS platform_profile SEEDS ${PROJECT_SOURCE_DIR}/platform/profile/fuzz/seeds)
