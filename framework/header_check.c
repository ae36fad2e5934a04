/* Compiles the record header in C, on its own. */
#include "framework/record.h"
