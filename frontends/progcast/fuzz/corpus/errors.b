begin
  var x : {0..1}
  var y : {0..40000};
  <x' = > ; <$ y' = 1 > od
  begin A <true> end B;
  undefined_proc(1, 2)
end
