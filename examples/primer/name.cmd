&kolvat ifile='primer/a_directory_with_a_rather_long_name/the_stations.txt',
 ofile='name.out', irec=4, jrec=4 &end
