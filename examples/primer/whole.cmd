&kolvat ifile='primer/whole.txt', ofile='whole.out', irec=4, jrec=4
 ifmt='(a4,f4.0,f3.0,f10.2)', ofmt='(a4,2f4.0,f10.2)', cm=105, baslat=37 &end
