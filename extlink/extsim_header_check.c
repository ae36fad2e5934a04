/* Compiles the ExternalSim header in C, on its own, as a simulator written in C would. */
#include "host/extsim.h"
