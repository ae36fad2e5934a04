// A test-only file that passes for a plug-in by name alone: it exports plxFunction,
// but as data, not as a function. Calling it would run bytes that are not code.
extern "C" {
__attribute__((visibility("default"))) unsigned char plxFunction[64] = {0xff, 0xff, 0xff, 0xff};
}
