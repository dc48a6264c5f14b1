qmx_add_test(tst_funckeymodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_funckeymodel.cpp LIBS qmx_funckeys)
qmx_add_test(tst_funckeysdialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_funckeysdialog.cpp LIBS qmx_funckeys)
# Focus and the codes menu on a real platform.
qmx_add_xcb_test(tst_funckeysdialog)
