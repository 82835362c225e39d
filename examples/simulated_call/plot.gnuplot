# Draws each road's sending rate against the link's capacity.
#   gnuplot -c plot.gnuplot FOLDER_WITH_THE_CSV_FILES PICTURE.png

set terminal pngcairo size 840,340 font "sans,10"
set output ARG2
set datafile separator comma

set xlabel "seconds"
set ylabel "kbit/s"
set xrange [0:*] noextend
set yrange [0:2800]
set border 3 linecolor "gray40"
set tics nomirror out
set key top right Left reverse samplen 2

# A row holds the means of the second that begins at its time.
csv(road) = ARG1 . "/" . road . ".csv"
sent = 'using (column("sec") + 0.5):"call_sent" with lines linewidth 2'

plot csv("legacy") using (column("sec") + 0.5):"link_capacity":(1.1) \
       with boxes fill solid noborder linecolor "#e3e7ec" title "capacity", \
     csv("estimator") @sent linecolor "#009e73" title "estimator", \
     csv("legacy") @sent linecolor "#0072b2" title "legacy", \
     csv("freshapi") @sent linecolor "#d55e00" title "freshapi"
