qmx_add_test(tst_commwindow SOURCES tst_commwindow.cpp LIBS qmx_commwin qmx_editwin)
add_dependencies(tst_commwindow qmx-devsim)
