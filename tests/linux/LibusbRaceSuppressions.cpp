// Linked into the umockdev tests only in the ThreadSanitizer build.
//
// libusb's synchronous transfers: whichever thread handles events marks another thread's
// transfer complete under that transfer's own lock, and the owner frees the transfer once it
// is woken. libusb orders the two through its event-waiter signalling inside the library, which
// is not instrumented, so ThreadSanitizer reports the free as racing with that last lock.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libusb_free_transfer\n";
}
