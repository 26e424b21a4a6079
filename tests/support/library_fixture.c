/* A library naming two SDK entry points, built for machines other than the
 * tests' own (tests/support/make_library_fixtures.sh): reader-console --check
 * must tell from its bytes alone what it is and that no process of ours
 * could load it. Built with FIXTURE_HELPER it is a helper library instead,
 * and with FIXTURE_NEEDS_HELPER the first one imports it, as a vendor's SDK
 * imports libraries of its own. */
#if defined(_WIN32)
#define FIXTURE_EXPORT __declspec(dllexport)
#define FIXTURE_IMPORT __declspec(dllimport)
#else
#define FIXTURE_EXPORT __attribute__((visibility("default")))
#define FIXTURE_IMPORT
#endif

#if defined(FIXTURE_HELPER)
FIXTURE_EXPORT int fixture_helper(void) { return 0; }
#else
#if defined(FIXTURE_NEEDS_HELPER)
FIXTURE_IMPORT int fixture_helper(void);
#define FIXTURE_BASE fixture_helper()
#else
#define FIXTURE_BASE 0
#endif
FIXTURE_EXPORT unsigned char InitDev(int port, int baud) { return (unsigned char)(port + baud + FIXTURE_BASE); }
FIXTURE_EXPORT int DelDev(void) { return 0; }
#endif
