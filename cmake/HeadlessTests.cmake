# Read by ctest before it runs any test: the tests run headless whatever display the caller
# has, so that no test shows a window on a desktop or waits there for a click. The tests
# labelled x11 start an X server of their own (scripts/with-xvfb.sh sets DISPLAY for them).
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
