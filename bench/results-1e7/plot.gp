set terminal pngcairo size 1260,660 font ',9'
set termoption noenhanced
set output 'bench/results-1e7/ratios.png'
set multiplot layout 2,3 title 'The C calls (branch-free comparator) over each peer: median of per-repetition ratios, bars from least to greatest'
set logscale x
set grid
set key top left font ',7'
set xlabel 'n'
set xtics (1000, 10000, 100000, 1000000, 10000000)
set format x '%.0s%c'
set ylabel 'ours / peer'
set title 'insert random'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-1e7/plot_ratio_insert_random.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'search hit'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-1e7/plot_ratio_search_hit.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small', 'bench/results-1e7/plot_ratio_search_hit.dat' using ($1*1.265):20:21:22 with yerrorlines lt 7 title 'floor'
set title 'successor absent'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-1e7/plot_ratio_successor_absent.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small', 'bench/results-1e7/plot_ratio_successor_absent.dat' using ($1*1.265):20:21:22 with yerrorlines lt 7 title 'floor'
set title 'iterate'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-1e7/plot_ratio_iterate.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
unset multiplot
set output 'bench/results-1e7/times.png'
set multiplot layout 2,3 title 'ns per operation against n (medians)'
set logscale x
set grid
set key top left font ',7'
set xlabel 'n'
set xtics (1000, 10000, 100000, 1000000, 10000000)
set format x '%.0s%c'
set logscale y
set ylabel 'ns/op'
set title 'insert random'
plot 'bench/results-1e7/plot_time_insert_random.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-1e7/plot_time_insert_random.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-1e7/plot_time_insert_random.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'search hit'
plot 'bench/results-1e7/plot_time_search_hit.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-1e7/plot_time_search_hit.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-1e7/plot_time_search_hit.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small', 'bench/results-1e7/plot_time_search_hit.dat' using 1:5 with linespoints lt 4 lw 1 title 'floor branchless'
set title 'successor absent'
plot 'bench/results-1e7/plot_time_successor_absent.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-1e7/plot_time_successor_absent.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-1e7/plot_time_successor_absent.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small', 'bench/results-1e7/plot_time_successor_absent.dat' using 1:5 with linespoints lt 4 lw 1 title 'floor branchless'
set title 'iterate'
plot 'bench/results-1e7/plot_time_iterate.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-1e7/plot_time_iterate.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-1e7/plot_time_iterate.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
unset multiplot
