/* Compiles the port-layer header in C, on its own. */
#include "portio/portio.h"
