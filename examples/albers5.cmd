Colorado stations (text kind 4) to text post records (kind 4) by the Albers equal-area conic with
standard parallels 29.5 and 45.5 north about 96 degrees west, base latitude 23 north, kilometres.
&kolvat
 ifile='stations.txt', ofile='albers5.txt'
 irec=4, jrec=4, ianom=1
 ifmt='(a8,2f10.4,f10.2)', ofmt='(a8,2f10.3,f10.2)'
 iproj=5, cm=96, baslat=23
$end
