/* A library naming two SDK entry points, built for machines other than the
 * tests' own (tests/support/make_library_fixtures.sh): reader-console --check
 * must tell from its bytes alone what it is and that no process of ours
 * could load it. */
#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#endif

FIXTURE_EXPORT unsigned char InitDev(int port, int baud) { return (unsigned char)(port + baud); }
FIXTURE_EXPORT int DelDev(void) { return 0; }
