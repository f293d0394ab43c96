&kolvat ifile='primer/implied.txt', ofile='wide.out', irec=4, jrec=4
 iproj=1, cm=105, baslat=37, ofmt='(a4,2f4.0,f8.2)',   ifmt='(a4,f4.0,f3.0,f6.1)' &end
