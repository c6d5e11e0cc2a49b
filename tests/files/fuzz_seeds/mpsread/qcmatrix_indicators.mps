NAME          QCIND
ROWS
 N  obj
 L  c1
 L  ind1
 G  q2
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    b  obj  1
    MARKER                 'MARKER'                 'INTEND'
    x  obj  -1  c1  1
    x  ind1  1  q2  1
    y  obj  -1  c1  1
    y  q2  1
RHS
    rhs  c1  4  ind1  2
    rhs  q2  -3
BOUNDS
 BV BND  b
SOS
 S1 SOS  s1
    x  1
    y  2
QCMATRIX   q2
    x  x  -1
    y  y  -1
INDICATORS
 IF ind1  b  1
ENDATA
