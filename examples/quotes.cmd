&kolvat
 iproj=3 irec=4 ianom=1 ifmt=(a8,2f10.4)
$end
