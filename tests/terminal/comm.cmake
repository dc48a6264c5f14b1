qmx_add_test(tst_pdqcomm SOURCES tst_pdqcomm.cpp LIBS qmx_comm)
add_dependencies(tst_pdqcomm qmx-devsim)
qmx_add_test(tst_devsim SOURCES tst_devsim.cpp LIBS qmx_devsim_devices)
qmx_add_test(tst_reconnect SOURCES tst_reconnect.cpp LIBS qmx_comm)
