// Under AddressSanitizer: fontconfig, which librsvg draws its text through, keeps its
// configuration and font list for the life of the process by design, and the leak
// checker reports them at exit. Every program and test that renders a plot carries
// this list of what the checker is to leave out; other builds carry nothing.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
