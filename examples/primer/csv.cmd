&kolvat ifile='stations.txt', ofile='stations.csv', irec=4, jrec=4
 ifmt='(a8,2f10.4,f10.2)', ofmt='(a8,1h,,f8.2,1h,,f8.2,1h,,f8.2)'
 iproj=1, cm=105, baslat=37 &end
