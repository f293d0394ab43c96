Colorado stations whose latitude was typed before the longitude: read under the format of
stations.txt, every "latitude" is a longitude beyond 90 degrees, and every station is dropped.
&kolvat
 ifile='swapped.txt', ofile='swapped.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10.2)'
 iproj=1, cm=105, baslat=37
$end
