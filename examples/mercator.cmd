Central American points from a binary point file (kind 1) to a binary point file (kind 1) by the
Mercator about 88 degrees west, northing from the equator, kilometres.
&kolvat
 ifile='points.bin', ofile='mercator.xyz'
 irec=1, jrec=1
 iproj=3, cm=88
$end
