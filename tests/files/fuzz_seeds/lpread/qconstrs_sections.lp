Minimize
 obj: t
Subject To
 soc: [ u ^2 + v ^2 - t ^2 ] <= 0
 lin: u + v >= 1
User Cuts
 cut1: u + v <= 4
Lazy Constraints
 lz: u - v <= 2
Bounds
 t >= 0
 u free
End
