.inputs a b c
.dummy d
.graph
a+ b+ c
a+ b+
b+ a-/2
a-/2 p
p d~
.marking { p <a+,b+> }
.capacity p=1 <a+,b+>=1
.end
