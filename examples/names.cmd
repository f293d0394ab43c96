&kolvat irec=1, jrec=3, ofmt='(3f10.3)', iproj=9, cm=88, baslat=8 &end
