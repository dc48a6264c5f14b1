qmx_add_test(tst_about SOURCES tst_about.cpp LIBS qmx_browser)
qmx_add_test(tst_browser SOURCES tst_browser.cpp LIBS qmx_shell)
# Chromium frees some objects through a base of another size; that is its own
# matter, not ours, and would stop every run.
set_tests_properties(tst_browser PROPERTIES TIMEOUT 120
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0")
