# a ring of two signals
.model ring
.inputs a
.outputs b
.graph
a+ b-

b- p1   # explicit place
p1 a+
.marking {<a+,b->}
.end
