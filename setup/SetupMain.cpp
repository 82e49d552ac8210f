// The setup program. Until setup lands it only says so.
#include <cstdio>

int main() {
    std::fprintf(stderr, "orvinst2: setup is not built yet\n");
    return 1;
}
