\ A market-split model: 4 rows of 30 binaries, each row's sum kept at half its
\ coefficients' total up to the slacks, whose total is minimised.  The LP bound
\ stays 0 deep into the search, so the search runs long with incumbents early.
Minimize
 obj: sp0 + sm0 + sp1 + sm1 + sp2 + sm2 + sp3 + sm3
Subject To
 r0: 6 x0 + 75 x1 + 24 x2 + 73 x3 + 78 x4 + 59 x5 + 92 x6 + 93 x7 + 10 x8 + 67 x9 + 44 x10 + 97 x11 + 82 x12 + 71 x13 + 28 x14 + 85 x15 + 46 x16 + 27 x17 + 80 x18 + 41 x19 + 62 x20 + 75 x21 + 4 x22 + 53 x23 + 10 x24 + 7 x25 + 56 x26 + 45 x27 + 54 x28 + 75 x29 + sp0 - sm0 = 809
 r1: 0 x0 + 53 x1 + 34 x2 + 83 x3 + 56 x4 + 89 x5 + 14 x6 + 7 x7 + 56 x8 + 29 x9 + 22 x10 + 51 x11 + 76 x12 + 9 x13 + 2 x14 + 19 x15 + 12 x16 + 41 x17 + 30 x18 + 27 x19 + 8 x20 + 57 x21 + 82 x22 + 27 x23 + 72 x24 + 5 x25 + 86 x26 + 23 x27 + 28 x28 + 57 x29 + sp1 - sm1 = 577
 r2: 90 x0 + 75 x1 + 32 x2 + 97 x3 + 10 x4 + 79 x5 + 16 x6 + 97 x7 + 70 x8 + 87 x9 + 80 x10 + 57 x11 + 66 x12 + 91 x13 + 40 x14 + 17 x15 + 90 x16 + 11 x17 + 16 x18 + 57 x19 + 30 x20 + 75 x21 + 4 x22 + 5 x23 + 54 x24 + 63 x25 + 32 x26 + 1 x27 + 70 x28 + 75 x29 + sp2 - sm2 = 793
 r3: 24 x0 + 61 x1 + 62 x2 + 95 x3 + 80 x4 + 85 x5 + 50 x6 + 23 x7 + 12 x8 + 77 x9 + 6 x10 + 43 x11 + 76 x12 + 81 x13 + 10 x14 + 83 x15 + 88 x16 + 1 x17 + 18 x18 + 75 x19 + 16 x20 + 81 x21 + 46 x22 + 91 x23 + 56 x24 + 45 x25 + 10 x26 + 75 x27 + 16 x28 + 17 x29 + sp3 - sm3 = 751
Binary
 x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 x15 x16 x17 x18 x19 x20 x21 x22 x23 x24 x25 x26 x27 x28 x29
End
