# Flags for our own targets only; third-party headers come in as system includes.
function(qmx_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
    if(QMX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(QMX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
