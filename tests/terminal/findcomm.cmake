qmx_add_test(tst_findcomm SOURCES tst_findcomm.cpp LIBS qmx_findcomm qmx_devsim_devices)
qmx_add_test(tst_findcomm_e2e SOURCES tst_findcomm_e2e.cpp LIBS qmx_shell)
add_dependencies(tst_findcomm_e2e qmx-devsim)
