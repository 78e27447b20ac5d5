#include <cstdio>

int main() {
    std::fputs("quorvix: not built yet\n", stderr);
    return 1;
}
