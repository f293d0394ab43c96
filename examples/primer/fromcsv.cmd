&kolvat ifile='loose.pst', ofile='fromcsv.out', irec=2, jrec=4
 ofmt='(a8,3f10.2)', iproj=1, cm=105, baslat=37 &end
