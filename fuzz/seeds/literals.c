s = "a\"{";
c = '\'';
t = "\\\\"{
u = '"';
v = "line\
   continued";
w = "/* not a comment */";
