# quillnest_write_pc(<template> <output>): writes quillnest.pc for the prefix QN_PC_PREFIX,
# with QN_PC_LIBDIR and QN_PC_INCLUDEDIR relative to it (GNUInstallDirs style, such as
# Debian's "lib/x86_64-linux-gnu") or absolute.
function(quillnest_write_pc template output)
    foreach(kind LIBDIR INCLUDEDIR)
        if(IS_ABSOLUTE "${QN_PC_${kind}}")
            set(PC_${kind} "${QN_PC_${kind}}")
        else()
            set(PC_${kind} "\${prefix}/${QN_PC_${kind}}")
        endif()
    endforeach()
    set(PC_PREFIX "${QN_PC_PREFIX}")
    configure_file("${template}" "${output}" @ONLY)
endfunction()
