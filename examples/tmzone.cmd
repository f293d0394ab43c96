Colorado stations from a binary post file (kind 2) to text post records (kind 4) by the
transverse Mercator zone about 105 degrees west (scale 0.9996), northing from the equator, metres.
&kolvat
 ifile='posts.bin', ofile='tmzone.txt'
 irec=2, jrec=4, ianom=1
 ofmt='(a8,2f12.1,f9.1)'
 iproj=2, cm=105, sca=1
$end
