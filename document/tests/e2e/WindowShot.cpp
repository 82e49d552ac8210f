// window-shot [--painted] WINDOW-ID FILE.png: writes what an X window shows as a PNG file,
// for a person to look at what a test drove on the screen. With --painted it writes
// nothing and ends with status 3 while the window shows one colour alone (not painted yet).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "XImagePng.h"

int main(int argc, char** argv) {
    const bool painted = argc == 4 && std::strcmp(argv[1], "--painted") == 0;
    if (argc != (painted ? 4 : 3)) {
        std::fprintf(stderr, "usage: window-shot [--painted] WINDOW-ID FILE.png\n");
        return 2;
    }
    const char* const windowId = argv[painted ? 2 : 1];
    const char* const fileName = argv[painted ? 3 : 2];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window-shot: no X display\n");
        return 1;
    }
    const Window window = std::strtoul(windowId, nullptr, 0);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width <= 0 || attributes.height <= 0) {
        std::fprintf(stderr, "window-shot: no window %s\n", windowId);
        return 1;
    }
    // Read from the screen where the window lies, as far as it is on the screen: a window
    // partly outside it cannot be read by itself.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const int left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int right = x + attributes.width > screen.width ? screen.width : x + attributes.width;
    const int bottom = y + attributes.height > screen.height ? screen.height : y + attributes.height;
    if (right <= left || bottom <= top) {
        std::fprintf(stderr, "window-shot: the window is off the screen\n");
        return 1;
    }
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "window-shot: the window's pixels cannot be read\n");
        return 1;
    }
    if (painted) {
        bool oneColour = true;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < image->height && oneColour; ++y)
            for (int x = 0; x < image->width && oneColour; ++x) oneColour = XGetPixel(image, x, y) == first;
        if (oneColour) {
            XDestroyImage(image);
            XCloseDisplay(display);
            return 3;
        }
    }
    const bool written = orv::test::WriteXImagePng(image, fileName);
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!written) {
        std::fprintf(stderr, "window-shot: %s cannot be written\n", fileName);
        return 1;
    }
    return 0;
}
