set terminal pngcairo size 1260,1320 font ',9'
set termoption noenhanced
set output 'bench/results-O2/ratios.png'
set multiplot layout 4,3 title 'The C calls (branch-free comparator) over each peer: median of per-repetition ratios, bars from least to greatest'
set logscale x
set grid
set key top left font ',7'
set xlabel 'n'
set xtics (1000, 10000, 100000, 1000000, 10000000)
set format x '%.0s%c'
set ylabel 'ours / peer'
set title 'insert random'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_insert_random.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'insert ascending'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_insert_ascending.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'insert sequential'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_insert_sequential.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'push back'
plot 1 with lines lc rgb 'black' dt 2 notitle
set title 'insert end hint'
plot 1 with lines lc rgb 'black' dt 2 notitle
set title 'multiset insert equal'
plot 1 with lines lc rgb 'black' dt 2 notitle
set title 'search hit'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_search_hit.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small', 'bench/results-O2/plot_ratio_search_hit.dat' using ($1*1.265):20:21:22 with yerrorlines lt 7 title 'floor'
set title 'delete random'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_delete_random.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'iterate'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_iterate.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'mixed'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_mixed.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
set title 'order book'
plot 1 with lines lc rgb 'black' dt 2 notitle, 'bench/results-O2/plot_ratio_order_book.dat' using ($1*1.000):2:3:4 with yerrorlines lt 1 title 'boost_avl_small'
unset multiplot
set output 'bench/results-O2/times.png'
set multiplot layout 4,3 title 'ns per operation against n (medians)'
set logscale x
set grid
set key top left font ',7'
set xlabel 'n'
set xtics (1000, 10000, 100000, 1000000, 10000000)
set format x '%.0s%c'
set logscale y
set ylabel 'ns/op'
set title 'insert random'
plot 'bench/results-O2/plot_time_insert_random.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_insert_random.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_insert_random.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'insert ascending'
plot 'bench/results-O2/plot_time_insert_ascending.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_insert_ascending.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_insert_ascending.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'insert sequential'
plot 'bench/results-O2/plot_time_insert_sequential.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_insert_sequential.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_insert_sequential.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'push back'
plot 'bench/results-O2/plot_time_push_back.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_push_back.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'insert end hint'
plot 'bench/results-O2/plot_time_insert_end_hint.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_insert_end_hint.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'multiset insert equal'
plot 'bench/results-O2/plot_time_multiset_insert_equal.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_multiset_insert_equal.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'search hit'
plot 'bench/results-O2/plot_time_search_hit.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_search_hit.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_search_hit.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small', 'bench/results-O2/plot_time_search_hit.dat' using 1:5 with linespoints lt 4 lw 1 title 'floor branchless'
set title 'delete random'
plot 'bench/results-O2/plot_time_delete_random.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_delete_random.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_delete_random.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'iterate'
plot 'bench/results-O2/plot_time_iterate.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_iterate.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_iterate.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'mixed'
plot 'bench/results-O2/plot_time_mixed.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_mixed.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_mixed.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
set title 'order book'
plot 'bench/results-O2/plot_time_order_book.dat' using 1:2 with linespoints lt 1 lw 3 title 'pomel_avl branchless', 'bench/results-O2/plot_time_order_book.dat' using 1:3 with linespoints lt 2 lw 3 title 'pomel_avl_cxx', 'bench/results-O2/plot_time_order_book.dat' using 1:4 with linespoints lt 3 lw 1 title 'boost_avl_small'
unset multiplot
