&kolvat ifile='primer/implied.txt', ofile='implied.out', irec=4, jrec=4
 ifmt='(a4,f4.0,f3.0,f6.1)', ofmt='(a4,2f4.0,f8.2)', cm=105, baslat=37 &end
