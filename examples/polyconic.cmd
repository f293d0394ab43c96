Colorado stations (text kind 4, one value: the height) to a binary post file (kind 2) by the
polyconic about 105 degrees west, base latitude 37 north, in kilometres.
&kolvat
 ifile='stations.txt', ofile='stations.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10.2)'
 iproj=1, cm=105,0,0, baslat=37,0,0, sca=0.001
$end
