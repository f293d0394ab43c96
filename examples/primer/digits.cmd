&kolvat ifile='primer/digits.txt', ofile='digits.out', irec=4, jrec=4
 ifmt='(a4,f4.0,f3.0,2f12.3)', ofmt='(a4,2f4.0,f8.1,f13.3)', ianom=2
 cm=105, baslat=37 &end
