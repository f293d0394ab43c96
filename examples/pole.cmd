&kolvat
 ifile='pole.txt', ofile='pole.out', irec=3, jrec=3
 ifmt='(3f6.0)', ofmt='(3f12.3)', iproj=3
&end
