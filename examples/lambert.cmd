Colorado stations (text kind 4) to text x, y, z (kind 3) by the Lambert conformal conic with
standard parallels 33 and 45 north about 105 degrees west, base latitude 37 north, kilometres.
&kolvat
 ifile='stations.txt', ofile='lambert.txt'
 irec=4, jrec=3, ianom=1, janom=1
 ifmt='(a8,2f10.4,f10.2)', ofmt='(3f10.3)'
 iproj=4, phi1=33, phi2=45, cm=105, baslat=37
$end
