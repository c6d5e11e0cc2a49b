\ A mixed-integer QCP: the largest x + 2 y over the integer points of the disc
\ x^2 + y^2 <= 3.5 is 3, at x = y = 1 (the disc's own largest is 4.18).
Maximize
 obj: x + 2 y
Subject To
 disc: [ x ^ 2 + y ^ 2 ] <= 3.5
Bounds
 -5 <= x <= 5
 -5 <= y <= 5
General
 x y
End
