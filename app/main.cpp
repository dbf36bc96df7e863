// The host program: loads liblwizard.so and runs the wizard.
#include <cstdio>

int main() {
    std::puts("lwizard: not built yet");
    return 2;
}
