qmx_add_test(tst_commwindow SOURCES tst_commwindow.cpp LIBS qmx_shell)
add_dependencies(tst_commwindow qmx-devsim)
