Alaskan stations in degrees and minutes (text kind 5) to a binary post file (kind 2) by the Albers
equal-area conic with standard parallels 55 and 65 north about 150 degrees west, base latitude 50
north, kilometres.
&kolvat
 ifile='alaska.txt', ofile='albers6.pst'
 irec=5, jrec=2, ianom=1
 ifmt='(a8,4f5.0,f10.1)'
 iproj=6, cm=150, baslat=50
$end
