# Shell link files and item-id lists.
orv_fuzz_target(NAME shell_link_fuzz SOURCES ${PROJECT_SOURCE_DIR}/platform/shell/fuzz/FuzzShellLink.cpp
                LIBS platform_shell SEEDS ${PROJECT_SOURCE_DIR}/platform/shell/fuzz/link-seeds)
