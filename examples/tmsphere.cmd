Central American points from a binary point file (kind 1) to text x, y, z (kind 3) by the
transverse Mercator on a sphere about 88 degrees west, base latitude 8 north, kilometres.
&kolvat
 ifile='points.bin', ofile='tmsphere.txt'
 irec=1, jrec=3
 ofmt='(2f10.3,f10.1)'
 iproj=9, cm=88, baslat=8
$end
