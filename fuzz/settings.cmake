# Settings from outside into the registry: INI imports and registry values read into records.
orv_fuzz_target(NAME settings_fuzz SOURCES ${PROJECT_SOURCE_DIR}/foundation/fuzz/FuzzSettings.cpp
                LIBS foundation_a SEEDS ${PROJECT_SOURCE_DIR}/foundation/fuzz/settings-seeds)
