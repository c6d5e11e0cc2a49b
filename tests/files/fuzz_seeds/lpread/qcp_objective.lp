Maximize
 obj: 3 w1 + 2 w2 + [ - w1 ^2 - w1 * w2 - w2 ^2 ] / 2
Subject To
 budget: w1 + w2 = 1
 risk: [ 0.04 w1 ^2 + 0.09 w2 ^2 ] <= 0.02
 cone: [ a ^2 + b ^2 - c ^2 ] <= 0
End
