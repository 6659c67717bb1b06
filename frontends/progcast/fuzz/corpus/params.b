begin
  const k = 2;
  var x : {0..3} init 1;
  var y : {0..3};
  var s : stack 2 of {1..3};
  var c : chan 0 of {0..3};
  proc Add(val a : {0..3}, ref b : {0..3}, res r : {0..3}) _max_ 2
  begin <r' = ('a + 'b) % 4> end;
  proc Push(const v : {1..3}, ref t : stack 2 of {1..3}) begin <t! = v> end;
  Add(x, y, y); Push(k, s);
  do <s?? and c! = 'x>; exit [] <s!! >; repeat od
  || <c? = y'> ; <s? # 0 or not (x = 1)> ; <y' = -'y * 2 + 1 - k>
end
