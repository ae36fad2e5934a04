// mendkit: updates the Veltrane installation in the current directory from 5.2 to
// 5.2.1, then its installed packages. Usage: mendkit [-f]
#include "installer/mendkit.h"

int main(int argc, char **argv) { return mendkit::run(argc, argv); }
