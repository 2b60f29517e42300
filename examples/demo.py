"""Number partitioning: split 16 numbers into two groups of equal sum.

Builds the model (sum of a_i * s_i)^2 with s_i = 2*x_i - 1 over binary x_i,
solves it exactly and with the local search, and prints both results.
"""
import random

import _nb_int64_wide_any as zv

rng = random.Random(7)
numbers = [rng.randint(1, 100) for _ in range(16)]
x = [zv.var(f"x{i}") for i in range(len(numbers))]

imbalance = zv.sum([a * (2 * xi - 1) for a, xi in zip(numbers, x)])
energy = zv.sqr(imbalance)
energy.simplify_as_binary()
print("numbers:", numbers)
print("model:", zv.Model(energy))

for solver in (zv.ExhaustiveSolver(energy), zv.EasySolver(energy)):
    best = solver.search(time_limit=1, seed=1)
    left = [a for a, xi in zip(numbers, x) if best[xi] == 1]
    right = [a for a, xi in zip(numbers, x) if best[xi] == 0]
    print(f"{type(solver).__name__}: energy {best.energy}, "
          f"sums {sum(left)} and {sum(right)}: {sorted(left)} | {sorted(right)}")
