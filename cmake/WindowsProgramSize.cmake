# The Windows program links Qt, OpenSSL and the C++ runtime statically: every function and datum in
# a section of its own (Qt is built the same way, scripts/build-windows-deps) lets the linker drop
# what nothing reaches. scripts/package-windows keeps the stripped program within its size budget.
# With the linker of Debian 12 (binutils 2.40) this drops unreferenced data only: its Windows
# linker script keeps every function's unwind entry (.pdata), and so the function it names.
if(WIN32)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-ffunction-sections;-fdata-sections>")
    add_link_options(-Wl,--gc-sections)
endif()
