Twenty Colorado stations, one of them with a latitude typed wrongly on line 13.
&kolvat
 ifile='alpsbad.txt', ofile='alpsbad.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10.2)'
 iproj=1, cm=105, baslat=37
$end
