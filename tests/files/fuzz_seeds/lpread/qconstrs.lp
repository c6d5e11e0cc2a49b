\ Quadratic constraints: named and unnamed, 'L' and 'G', linear and quadratic parts
Minimize
 obj: x - 2 y + 0.5 z + t
Subject To
 lin: x + y <= 3
 ball: - 2 t + [ x ^2 + y ^2 + z ^2 ] <= 4
 x - z + [ 3 y * x + 2 y ^2 ] >= -1
 rot: [ x ^2 - z * y ] <= 0
Bounds
-10 <= x <= 10
-10 <= y <= 10
-10 <= z <= 10
 0 <= t <= 10
End
