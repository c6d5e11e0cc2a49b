\ An LP whose network part alone is unbounded: the arcs a->b (x1) and b->a (x2)
\ form a cycle of cost -2 with no capacity; the side row c bounds the flow
\ round it, and the LP's optimum is -2 at x1 = x2 = 1.
Minimize
 obj: - x1 - x2
Subject To
 a: x1 - x2 = 0
 c: x1 + 2 x2 <= 3
End
