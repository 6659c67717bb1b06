begin var x : {0..1};
 procgrp
 proc P begin <x' = 1>; Q end;
 proc Q begin <x' = 0>; P end;
 endgrp;
 P end
