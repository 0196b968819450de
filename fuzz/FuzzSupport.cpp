// Linked into every libFuzzer target.
//
// fontconfig keeps its configuration and caches for the life of the process and frees them
// only in FcFini, which Qt never calls; the leak checker would stop every run that reaches
// text. Allocations made inside fontconfig are therefore not reported; leaks in our own code
// still are.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
