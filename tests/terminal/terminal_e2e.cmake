qmx_add_test(tst_terminal_e2e SOURCES tst_terminal_e2e.cpp LIBS qmx_shell)
add_dependencies(tst_terminal_e2e qmx-devsim)
