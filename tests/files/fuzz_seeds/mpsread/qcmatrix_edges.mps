NAME          QCEDGE
OBJSENSE
    MAX
ROWS
 N  obj
 L  c1
 G  c2
 E  c3
 N  free1
 L  rng
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    b  obj  1  c1  1
    MARKER                 'MARKER'                 'INTEND'
    x  obj  1  c1  2
    x  c2  1  c3  1
    y  c2  -1  rng  1
    y  free1  3
    z  c3  2  rng  1
RHS
    rhs  c1  5  c2  1
    rhs  c3  2  rng  4
RANGES
    rng  rng  2
BOUNDS
 UP BND  b  1
 UP BND  x  10
 MI BND  y
 FR BND  z
QUADOBJ
    x  x  2
    x  y  1
QCMATRIX   c1
    x  x  1
    y  y  1
QCMATRIX   c3
    z  z  1
    x  z  0.5
    z  x  0.5
ENDATA
