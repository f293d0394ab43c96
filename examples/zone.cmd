Colorado stations by the transverse Mercator zone about 101 degrees west: the zone reaches 3.5
degrees either side, so only LAMAR lies in it and the other five are dropped.
&kolvat
 ifile='stations.txt', ofile='zone.txt'
 irec=4, jrec=4, ianom=1
 ifmt='(a8,2f10.4,f10.2)', ofmt='(a8,2f12.1,f9.1)'
 iproj=2, cm=101, sca=1
$end
