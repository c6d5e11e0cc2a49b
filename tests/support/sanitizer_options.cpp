// The sanitizer runtime's settings of every test program, compiled into each
// program itself: the runtime reads them before any library is loaded, and a
// definition in a shared library loaded after the runtime would lose to the
// runtime's own default.
//
// Under AddressSanitizer, impossible allocation sizes return null (as they do
// without it) instead of aborting, so the out-of-memory paths can be tested.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() { return "allocator_may_return_null=1"; }
