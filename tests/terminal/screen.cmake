qmx_add_test(tst_termscreen SOURCES tst_termscreen.cpp LIBS qmx_comm)
