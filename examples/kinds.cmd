&kolvat ifile='stations.txt', ofile='out.pst', irec=7 &end
