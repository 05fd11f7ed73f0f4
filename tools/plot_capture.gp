# Draws a capture as capture_report wrote it for plotting: a stretch of both channels over
# time above their amplitude spectra.
#   gnuplot -e "wave='P.wave'; spectrum='P.spectrum'; output='plot.png'; heading='...'" plot_capture.gp
# Add iq=1 for a capture of I/Q pairs (a centre frequency above 0).
if (!exists("heading")) heading = "Captured signal"
if (!exists("iq")) iq = 0

set terminal pngcairo size 1000,760 font "sans,10"
set output output
set multiplot layout 2,1 title heading font "sans,12"

set title "A stretch of both channels"
set xlabel "time since the first captured sample (s)"
set ylabel "value (16-bit scale)"
set grid
set key top right opaque
set autoscale xfix
if (iq) {
    plot wave using 1:2 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 1 I", \
         wave using 1:3 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 1 Q", \
         wave using 1:4 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 2 I", \
         wave using 1:5 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 2 Q"
} else {
    plot wave using 1:2 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 1", \
         wave using 1:3 with linespoints pt 7 ps 0.4 lw 1.2 title "channel 2"
}

set title "Spectra (mean removed, Hann window)"
set xlabel "frequency at the input (Hz)"
set ylabel "amplitude (dB of 32768)"
set yrange [-120:0]
plot spectrum using 1:2 with lines lw 1.2 title "channel 1", \
     spectrum using 1:3 with lines lw 1.2 title "channel 2"

unset multiplot
