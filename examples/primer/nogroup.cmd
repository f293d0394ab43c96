Colorado stations to a binary post file by the polyconic about 105 degrees west.
 ifile='stations.txt', ofile='nogroup.pst'
 irec=4, jrec=2, ifmt='(a8,2f10.4,f10.2)'
 iproj=1, cm=105, baslat=37
$end
