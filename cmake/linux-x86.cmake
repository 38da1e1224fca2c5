# 32-bit x86 Linux with the host's multilib g++. The build machine runs the
# result directly, so tests and build-time generators run as usual.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# The kernel runs 32-bit programs: no emulator needed.
set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(FORMIX_RUNS_ON_BUILD_MACHINE ON)
