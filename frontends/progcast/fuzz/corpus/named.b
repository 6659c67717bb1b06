begin Outer
  var b : {true, false} init true;
  var z : [0, 3];
  begin Inner <'b and not b'> end Inner ;
  L : do <z' = 'z + 1 & 'z < 3>; repeat enter <z = 3 | b>; exit od ;
  [ z = 0 ]
end Outer
