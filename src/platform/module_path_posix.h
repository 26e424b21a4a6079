// Between the shared object's load hook and the native platform layer: the
// path the module was loaded from, made absolute while the directory it was
// named from is still current.
#ifndef READER_DRAVIK_MODULE_PATH_POSIX_H
#define READER_DRAVIK_MODULE_PATH_POSIX_H

namespace platform {

// Called on load with the name the loader gives; a relative name is resolved
// against the current directory now. Null or unresolvable: no path.
void RememberModulePath(const char *loadedAs);
void ForgetModulePath();

}  // namespace platform

#endif
