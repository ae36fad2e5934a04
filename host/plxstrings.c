/*
 * The plug-in string table, carried by every .plx file in a read-only section
 * of its own so that a host can read it without loading the plug-in.
 */
__attribute__((section(".plxstrings"), used))
static const char plxStrings[] =
    "100=Veltrane 5.2 native\0"
    "101=not inlined";
