/* Compiles the host headers in C, on their own, as a plug-in written in C would. */
#include "host/hx.h"
