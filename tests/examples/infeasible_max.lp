\ A maximisation without a feasible integer point: 2x + 2y = 3.
Maximize
 obj: x + 2 y
Subject To
 c1: 2 x + 2 y = 3
Bounds
 0 <= x <= 5
 0 <= y <= 5
General
 x y
End
