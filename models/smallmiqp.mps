NAME          SMALLMIQP
ROWS
 N  obj
 G  c1
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x         obj             -3.0   c1               1.0
    y         obj             -2.0   c1               1.0
    MARKER                 'MARKER'                 'INTEND'
    z         obj              1.0   c1               1.0
RHS
    rhs       c1               1.5
BOUNDS
 UP bnd       x                4.0
 UP bnd       y                4.0
 UP bnd       z               10.0
QUADOBJ
    x         x                2.0
    x         y                1.0
    y         y                2.0
    z         z                1.0
ENDATA
