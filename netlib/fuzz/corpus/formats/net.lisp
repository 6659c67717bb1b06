(define transitions '(
  ((b a) (c))
  ((c) ())
  (() (a.1 x-y))
))
(define initial-tokens '(a x-y))
