Alaskan stations in degrees and minutes (text kind 5) to text post records (kind 4) by the polar
stereographic (true scale at the pole) with 150 degrees west along the negative y axis, origin at
the north pole, kilometres.
&kolvat
 ifile='alaska.txt', ofile='polarstereo.txt'
 irec=5, jrec=4, ianom=1
 ifmt='(a8,4f5.0,f10.1)', ofmt='(a8,2f10.3,f8.1)'
 iproj=8, cm=150, baslat=90
$end
