vistrel_bench(bench_ddc SOURCES ddc.cpp LIBS vistrel_services_ddc vistrel_os_ddc)
