/* header comment
 * with a star
   and text

 */
int a; /* after code */ int b;
int c; // line comment
/**/ d;
/*/ not closed */ e;
x = y / *p; z = w/ /v;
        /* deep
*/
