&kolvat ifile='primer/columns.txt', ofile='columns.out', irec=4, jrec=4
 ifmt='(a8,2f10.4,f10.2)', ofmt='(a8,3f10.2)', iproj=1, cm=105, baslat=37 &end
