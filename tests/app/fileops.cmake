qmx_add_test(tst_fileops SOURCES tst_fileops.cpp LIBS qmx_fileops)
qmx_add_test(tst_openedit SOURCES tst_openedit.cpp LIBS qmx_fileops)
