The Colorado stations with a typing slip in the input format: f10,2 for f10.2.
&kolvat
 ifile='stations.txt', ofile='typo.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10,2)'
 iproj=1, cm=105, baslat=37
$end
