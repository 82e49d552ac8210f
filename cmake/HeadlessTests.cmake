# Read by ctest before it runs any test: the tests run headless whatever display the caller
# has, so that no test shows a window on a desktop or waits there for a click. The tests
# labelled x11 start an X server of their own (scripts/with-xvfb.sh sets DISPLAY for them).
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
# The tests were written for the ANSI code page 1252 and run under it whatever the caller's
# locale (under a UTF-8 locale the system's own would be UTF-8); a test that needs another
# page selects it. A code page set by the caller is kept: the suite can run under it.
if(NOT DEFINED ENV{ORV2_ACP})
  set(ENV{ORV2_ACP} 1252)
endif()
