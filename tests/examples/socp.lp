\ A continuous QCP: the largest x + y in the disc x^2 + y^2 <= 2 is 2, at x = y = 1.
Maximize
 obj: x + y
Subject To
 disc: [ x ^ 2 + y ^ 2 ] <= 2
Bounds
 x free
 y free
End
