"""Builds a few expressions and prints them."""
import _nb_int64_wide_any as zv

print("zolvo", zv.__name__, "classes:", ", ".join(n for n in dir(zv) if n[:1].isupper()))
