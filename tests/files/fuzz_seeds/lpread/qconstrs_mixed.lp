\ Quadratic constraints beside integers, an indicator and a SOS
Maximize
 obj: 2 x + y - z + 3 b + [ - x ^2 - 2 x * y - 4 y ^2 + z * b ] / 2
Subject To
 c1: x + y + z <= 10
 q1: [ x ^2 + y ^2 ] <= 9
 q2: x - y + [ 2 x * z - z ^2 ] >= -4
 q3: 3 z + [ z ^2 ] = 4
 i1: b = 1 -> x + y <= 3
 [ y * x ] <= 2
Bounds
 0 <= x <= 4
 y free
 -1 <= z <= 3
Generals
 z
Binaries
 b
SOS
 s1: S1:: x:1 y:2
End
