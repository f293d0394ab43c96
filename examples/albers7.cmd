Central American points (text kind 3) to text x, y, z (kind 3) by the Albers equal-area conic with
standard parallels 8 and 18 north about 88 degrees west, base latitude 8 north, kilometres.
&kolvat
 ifile='central.txt', ofile='albers7.txt'
 irec=3, jrec=3
 ifmt='(3f10.4)', ofmt='(2f10.3,f10.1)'
 iproj=7, cm=88, baslat=8
$end
