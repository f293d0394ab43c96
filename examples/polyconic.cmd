Colorado stations to a binary post file, polyconic about 105 degrees west, base latitude 37 N,
kilometres.
&kolvat
 ifile='examples/stations.txt', ofile='stations.pst'
 irec=4, jrec=2, ianom=1
 ifmt='(a8,2f10.4,f10.2)'
 iproj=1, cm=105,0,0, baslat=37,0,0, sca=0.001
$end
