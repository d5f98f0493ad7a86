// A module that loads but is no driver: it has no DriverEntry.

extern "C" __attribute__((visibility("default"))) int NotADriver(int value) {
    return value + 1;
}
