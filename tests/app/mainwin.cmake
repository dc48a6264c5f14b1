# Main window: menus, toolbar, dispatch and tiling.
qmx_add_test(tst_tiling SOURCES tst_tiling.cpp LIBS qmx_core)
qmx_add_test(tst_mainwindow SOURCES tst_mainwindow.cpp LIBS qmx_shell)
qmx_add_test(tst_shellfiles SOURCES tst_shellfiles.cpp LIBS qmx_shell)
add_dependencies(tst_shellfiles qmx-devsim)
qmx_add_test(tst_shellcommands SOURCES tst_shellcommands.cpp LIBS qmx_shell)
qmx_add_test(tst_docsave SOURCES tst_docsave.cpp LIBS qmx_shell)
