&kolvat ifile='primer/east.txt', ofile='east.out', irec=4, jrec=4, ianom=0
 ifmt='(a8,2f10.4)', ofmt='(a8,2f10.2)', iproj=1, cm=0, baslat=51, ieast=0 &end
