function [ausgabe]=prefix(flag);

% Dieses Netz beschreibt die Entfaltung des Netzes
%

Fp=[
2 1 1
3 1 1
3 1 0
];

Fm=[
1 1 1
3 1 0
];

M0=[
1 1 1
3 1 0
];

Placefunction=[
1 1 4
2 1 5
3 1 6
3 1 0
];

Transitionfunction=[
1 1 1
1 1 0
];

Cut_off=[
1 1 0
];

Gl=[
1 1 1
1 1 0
];

other = 3;
weights=[1 2
 3 4];
if flag==1
  ausgabe=spconvert(Fm);
end;
