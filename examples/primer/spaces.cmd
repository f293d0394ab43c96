&kolvat ifile='stations.txt', ofile='spaces.out', irec=4, jrec=4
 ifmt='( A8, 2 F10.4, F 10 . 2 )', ofmt='(a8,3f10.2)'
 iproj=1, cm=105, baslat=37 &end
