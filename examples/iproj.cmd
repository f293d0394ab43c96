The Colorado stations with a projection number that is not a whole number.
&kolvat
 ifile='stations.txt', ofile='iproj.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10.2)'
 iproj=4.5, cm=105, baslat=37
$end
