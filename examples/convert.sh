#!/bin/sh
# Converts the Colorado stations into a text post file. Each program gets one line for each
# question it asks; the blank lines take the names from the arguments. The script stops at the
# first program that fails and ends with its status (1 run-time error, 2 refused settings).
printf '\n' | mapconv polyconic.cmd >mapconv.log || exit
printf '\n\n' | postconv stations.pst stations.lst >postconv.log || exit
echo "stations.lst: $(wc -l <stations.lst) stations"
