// The dispatcher program. Until the dispatcher lands it only says so.
#include <cstdio>

int main() {
    std::fprintf(stderr, "orvdis2a: the dispatcher is not built yet\n");
    return 1;
}
