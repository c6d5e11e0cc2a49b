\ A continuous QP: the least x^2/2 + y^2/2 - x - y with x + y <= 1 is -0.75, at x = y = 0.5.
Minimize
 obj: - x - y + [ x ^ 2 + y ^ 2 ] / 2
Subject To
 sum: x + y <= 1
End
