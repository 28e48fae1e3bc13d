// Linked into every test program: the sanitizers' defaults for the tests, which ASAN_OPTIONS can still
// change flag by flag.
//
// The runtime of GCC 12 takes a thread-local block of a loaded library (the file-manager extension, the
// page scanner) for an old glibc's block whenever its address happens to lie 16 bytes into a page, reads
// a made-up range from before it, and the leak check at the end of the program then dies scanning that
// range ("Tracer caught signal 11") although the tests passed. Without the interception the leak check
// scans no such block.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
