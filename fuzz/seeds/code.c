/*
 * Seed with directives, an array initializer, nested parentheses, switch labels and a goto.
 */
#include <stdio.h>
#define MAX(a, b) ((a) > (b) ? (a) : (b))


static int table[] = {
  1, 2,
  3
};
int main(int argc, char **argv)
{
    int x =
        MAX(argc,
            2);
    switch (x) {
    case 1:
        break;
    default:
        goto out;
    }
out:

    return x == 2 ? 0 : 1 ;
}
