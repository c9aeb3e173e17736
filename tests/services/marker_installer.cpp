// Stands in for a downloaded installer: records how it was started in the file named
// by ZYNTRA_TEST_MARKER ("marker-installer", the argument count, then each argument).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *marker = std::getenv("ZYNTRA_TEST_MARKER");
    if (!marker)
        return 2;
    // Written aside and renamed, so a watcher never reads half a marker.
    const std::string partial = std::string(marker) + ".part";
    std::FILE *f = std::fopen(partial.c_str(), "w");
    if (!f)
        return 3;
    std::fprintf(f, "marker-installer\n%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0)
        return 4;
    return std::rename(partial.c_str(), marker) == 0 ? 0 : 5;
}
