// Fixture for the host-symbol check: an object that defines a C library name
// and `main` (both must be caught) beside a name of its own (which must not).
extern "C" int puts(const char*) { return 0; }
extern "C" int dorn_fixture_own() { return 1; }
int main() { return dorn_fixture_own(); }
